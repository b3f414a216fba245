import { beforeEach, describe, expect, it, vi } from "vitest";

const invoke = vi.fn((_command: string, _args?: unknown) => Promise.resolve<unknown>(7));
vi.mock("./invoke", () => ({ invoke: (command: string, args?: unknown) => invoke(command, args) }));

const { sendNotification } = await import("./notifications");

describe("sendNotification", () => {
  beforeEach(() => invoke.mockClear());

  it.each([
    { name: "a text is the title alone", given: "Hola" as const, args: { title: "Hola" } },
    { name: "absent fields are not sent", given: { title: "T", body: "B" }, args: { title: "T", body: "B" } },
    { name: "every field", given: { title: "T", body: "", icon: "alarm" }, args: { title: "T", body: "", icon: "alarm" } },
  ])("$name", async ({ given, args }) => {
    await expect(sendNotification(given)).resolves.toBe(7);
    expect(invoke).toHaveBeenCalledWith("plugin:notification|notify", args);
  });
});

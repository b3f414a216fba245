import { describe, expect, it } from "vitest";
import { makeSendToActions } from "./actions";
import { takePendingAttachment } from "./pending";

function action(reveal: (id: string) => Promise<void> = async () => undefined) {
  const announced: string[] = [];
  const revealed: string[] = [];
  const [attach] = makeSendToActions({
    reveal: async (id) => {
      revealed.push(id);
      await reveal(id);
    },
    announce: (path) => void announced.push(path),
  });
  return { attach: attach!, announced, revealed };
}

describe("sendto_attach", () => {
  it("leaves the trimmed path pending, announces it, reveals the widget and answers the file name", async () => {
    const { attach, announced, revealed } = action();
    await expect(attach.handler({ path: "  /home/ana/captura.png " })).resolves.toEqual({ attached: "/home/ana/captura.png", filename: "captura.png" });
    expect(announced).toEqual(["/home/ana/captura.png"]);
    expect(revealed).toEqual(["sendto"]);
    expect(takePendingAttachment()).toBe("/home/ana/captura.png");
    expect(takePendingAttachment()).toBeNull();
  });

  it.each([
    [{}, "Missing 'path' argument (absolute file path)."],
    [{ path: "   " }, "'path' is empty (absolute file path): it arrived as whitespace only. Send actual content."],
  ])("refuses %j", async (input, message) => {
    const { attach, announced } = action();
    await expect(attach.handler(input)).rejects.toThrow(message);
    expect(announced).toEqual([]);
  });

  it("fails with the shell's text when the widget cannot be shown", async () => {
    const { attach } = action(() => Promise.reject(new Error("widget sendto is not installed")));
    await expect(attach.handler({ path: "/a" })).rejects.toThrow("widget sendto is not installed");
  });
});

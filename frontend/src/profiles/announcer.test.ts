import { describe, expect, it } from "vitest";
import { createProfileAnnouncer } from "./announcer";

describe("profile announcer", () => {
  it("sends a change only after the earlier call settled, and goes on after a failure", async () => {
    const events: string[] = [];
    const answers = new Map<string, { resolve: () => void; reject: (error: unknown) => void }>();
    const logged: string[] = [];
    const announce = createProfileAnnouncer(
      (id) =>
        new Promise<void>((resolve, reject) => {
          events.push(`sent ${id}`);
          answers.set(id, { resolve, reject });
        }),
      (message) => logged.push(message),
    );
    void announce("default");
    const last = announce("p-abc123");
    await Promise.resolve();
    expect(events).toEqual(["sent default"]);
    answers.get("default")?.reject("bridge unreachable");
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(events).toEqual(["sent default", "sent p-abc123"]);
    answers.get("p-abc123")?.resolve();
    await last;
    expect(logged).toEqual(["default: bridge unreachable"]);
  });
});

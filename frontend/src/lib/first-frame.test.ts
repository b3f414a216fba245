import { describe, expect, it } from "vitest";
import { afterFirstFrame, holdUntilFirstFrame } from "./first-frame";

const settle = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

describe("afterFirstFrame", () => {
  it("runs at once while nothing holds it, and in order after the hold settles, even a failed one", async () => {
    const ran: string[] = [];
    afterFirstFrame(() => ran.push("free"));
    await settle();
    expect(ran).toEqual(["free"]);

    let paint!: () => void;
    holdUntilFirstFrame(new Promise<void>((resolve) => (paint = resolve)));
    afterFirstFrame(() => ran.push("a"));
    afterFirstFrame(() => ran.push("b"));
    await settle();
    expect(ran).toEqual(["free"]);
    paint();
    await settle();
    expect(ran).toEqual(["free", "a", "b"]);

    holdUntilFirstFrame(Promise.reject(new Error("no frame")));
    afterFirstFrame(() => ran.push("c"));
    await settle();
    expect(ran).toEqual(["free", "a", "b", "c"]);
  });
});

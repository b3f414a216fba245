// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { onWindowFocusChange } from "./index";

describe("window focus adapter", () => {
  it("reports focus as true and blur as false until it is removed", () => {
    const heard: boolean[] = [];
    const stop = onWindowFocusChange((focused) => heard.push(focused));
    window.dispatchEvent(new FocusEvent("focus"));
    window.dispatchEvent(new FocusEvent("blur"));
    // A focus moving between elements inside the page is not the window's.
    document.body.dispatchEvent(new FocusEvent("focus"));
    stop();
    window.dispatchEvent(new FocusEvent("focus"));
    expect(heard).toEqual([true, false]);
  });
});

// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { dragBlocker } from "./panel-layout";

describe("dragging the pinned panel by its header", () => {
  document.body.innerHTML = `
    <header id="region">
      <span id="plain"><b id="deep">Personal</b></span>
      <button id="button"><svg id="icon"></svg></button>
      <div role="tab" id="tab"></div>
      <div data-no-drag id="no-drag"><span id="marked"></span></div>
      <span contenteditable="true" id="editable"></span>
    </header>`;
  const region = document.getElementById("region")!;

  it.each([
    ["plain text", "deep", null],
    ["the region itself", "region", null],
    ["an icon inside a button", "icon", "button"],
    ["a tab", "tab", "tab"],
    ["a part marked data-no-drag", "marked", "no-drag"],
    ["an editable field", "editable", "editable"],
  ])("a press on %s is stopped by %s", (_name, target, blocker) => {
    expect(dragBlocker(document.getElementById(target), region)?.id ?? null).toBe(blocker);
  });
});

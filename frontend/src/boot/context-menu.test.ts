// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { installContextMenuPolicy, isEditableTarget, shouldSuppressContextMenu } from "./context-menu";

function fragment(html: string): HTMLElement {
  const host = document.createElement("div");
  host.innerHTML = html;
  document.body.replaceChildren(host);
  return host;
}

function target(html: string): Node {
  const found = fragment(html).querySelector("#t");
  if (found === null) throw new Error("fixture has no #t");
  return found.firstChild && found.firstChild.nodeType === Node.TEXT_NODE ? found.firstChild : found;
}

describe("isEditableTarget", () => {
  it.each([
    { html: '<textarea id="t"></textarea>', editable: true },
    { html: '<input id="t">', editable: true },
    { html: '<input id="t" type="search">', editable: true },
    { html: '<input id="t" type="checkbox">', editable: false },
    { html: '<input id="t" type="SUBMIT">', editable: false },
    { html: '<input id="t" type="file">', editable: false },
    { html: '<div contenteditable=""><b id="t">x</b></div>', editable: true },
    { html: '<div contenteditable="true"><p><span id="t">x</span></p></div>', editable: true },
    { html: '<div contenteditable="true"><p contenteditable="false"><span id="t">x</span></p></div>', editable: false },
    { html: '<div contenteditable="false"><span id="t">x</span></div>', editable: false },
    { html: '<div contenteditable="plaintext-only"><span id="t">x</span></div>', editable: false },
    { html: '<button id="t">x</button>', editable: false },
  ])("$html → $editable", ({ html, editable }) => {
    expect(isEditableTarget(target(html))).toBe(editable);
  });
});

describe("shouldSuppressContextMenu", () => {
  const noSelection = { toString: () => "", containsNode: () => false };

  it.each([
    { name: "plain text is suppressed", shiftKey: false, defaultPrevented: false, html: '<p id="t">x</p>', selection: noSelection, suppressed: true },
    { name: "Shift shows the menu", shiftKey: true, defaultPrevented: false, html: '<p id="t">x</p>', selection: noSelection, suppressed: false },
    {
      name: "an editable target shows the menu",
      shiftKey: false,
      defaultPrevented: false,
      html: '<textarea id="t"></textarea>',
      selection: noSelection,
      suppressed: false,
    },
    {
      name: "a selection holding the target shows the menu",
      shiftKey: false,
      defaultPrevented: false,
      html: '<p id="t">x</p>',
      selection: { toString: () => "x", containsNode: () => true },
      suppressed: false,
    },
    {
      name: "a selection elsewhere is suppressed",
      shiftKey: false,
      defaultPrevented: false,
      html: '<p id="t">x</p>',
      selection: { toString: () => "y", containsNode: () => false },
      suppressed: true,
    },
    {
      name: "an empty selection is suppressed",
      shiftKey: false,
      defaultPrevented: false,
      html: '<p id="t">x</p>',
      selection: { toString: () => "", containsNode: () => true },
      suppressed: true,
    },
    {
      name: "an event already cancelled is left alone",
      shiftKey: false,
      defaultPrevented: true,
      html: '<p id="t">x</p>',
      selection: noSelection,
      suppressed: false,
    },
  ])("$name", ({ shiftKey, defaultPrevented, html, selection, suppressed }) => {
    expect(shouldSuppressContextMenu({ shiftKey, defaultPrevented, target: target(html), selection })).toBe(suppressed);
  });

  it("the installed policy cancels the page's menu on plain text and keeps it on a field", () => {
    installContextMenuPolicy(document);
    const host = fragment('<p id="plain">x</p><input id="field">');
    const fire = (id: string) => {
      const event = new MouseEvent("contextmenu", { bubbles: true, cancelable: true });
      host.querySelector(`#${id}`)!.dispatchEvent(event);
      return event.defaultPrevented;
    };
    expect([fire("plain"), fire("field")]).toEqual([true, false]);
  });
});

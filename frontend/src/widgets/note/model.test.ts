import { describe, expect, it } from "vitest";
import { draftOf, focused, left, noteDisplayTitle, normaliseStickies, outsideChange, saved, typed, withGeometry, withStuck } from "./model";

describe("stuck notes", () => {
  it.each([
    [{ version: 2, open: { a: { w: 100, h: "x" } } }, { a: { w: 160, h: 220 } }],
    [{ version: 2, open: { a: { w: 300.4, h: 200, x: 10.6, y: 5, pinned: true } } }, { a: { w: 300, h: 200, x: 11, y: 5, pinned: true } }],
    [{ version: 2, open: { a: { w: 300, h: 200, x: 10 } } }, { a: { w: 300, h: 200 } }],
    [{ version: 1, open: { a: {} } }, { a: { w: 240, h: 220, pinned: true } }],
    [{ open: { "": {} } }, {}],
    [null, {}],
  ])("%j reads as %j", (stored, open) => expect(normaliseStickies(stored)).toEqual({ version: 2, open }));

  it("sticks once, pinned, and merges geometry into an existing entry only", () => {
    const stuck = withStuck({ version: 2, open: {} }, "a");
    expect(stuck.open.a).toEqual({ w: 240, h: 220, pinned: true });
    expect(withStuck(stuck, "a", { x: 5, y: 5 })).toBe(stuck);
    expect(withGeometry(stuck, "a", { x: 10.2, y: 20 }).open.a).toEqual({ w: 240, h: 220, x: 10, y: 20, pinned: true });
    expect(withGeometry(stuck, "b", { x: 1, y: 1 })).toBe(stuck);
    expect(withGeometry(stuck, "a", { w: 240 })).toBe(stuck);
  });
});

describe("note titles", () => {
  it.each([
    [{ title: " Compras ", text: "x" }, "Compras"],
    [{ title: "", text: "\n\n## Plan del día\nmás" }, "Plan del día"],
    [{ title: "", text: "- [x] leche" }, "leche"],
    [{ title: "", text: "3) tercero" }, "tercero"],
    [{ title: "", text: "a".repeat(61) }, `${"a".repeat(60)}…`],
    [{ title: "", text: "  " }, "Nota 2"],
  ])("%j", (tab, title) => expect(noteDisplayTitle(tab, 2, "Nota")).toBe(title));
});

describe("the sticky view's draft", () => {
  it("replaces a clean draft with a change from elsewhere at once", () => {
    expect(outsideChange(focused(draftOf("a")), "b").text).toBe("b");
  });

  // Unsaved typing is not replaced while the field has the focus.
  it("keeps unsaved typing while focused and writes it when the field is left", () => {
    let draft = typed(focused(draftOf("a")), "ab");
    draft = outsideChange(draft, "from the assistant");
    expect(draft.text).toBe("ab");
    const out = left(draft);
    expect(out.write).toBe("ab");
    expect(out.draft.text).toBe("ab");
  });

  it("shows a waiting change once the typing was saved and the field left", () => {
    let draft = typed(focused(draftOf("a")), "ab");
    draft = outsideChange(draft, "elsewhere");
    draft = saved(draft, "ab");
    draft = outsideChange(draft, "later");
    expect(draft.text).toBe("later");
    expect(left(draft)).toEqual({ write: null, draft: { text: "later", dirty: false, focused: false, waiting: null } });
  });
});

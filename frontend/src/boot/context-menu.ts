// The web view's own context menu never shows, except where the user needs
// it: with Shift held, on editable fields and on selected text.

const NON_TEXT_INPUTS = new Set(["checkbox", "radio", "range", "color", "button", "submit", "reset", "file", "image"]);

export function isEditableTarget(target: Node | null): boolean {
  let node: Node | null = target;
  while (node !== null && node.nodeType !== Node.ELEMENT_NODE) node = node.parentNode;
  for (let element = node as Element | null; element !== null; element = element.parentElement) {
    const tag = element.tagName.toLowerCase();
    if (tag === "textarea") return true;
    if (tag === "input") return !NON_TEXT_INPUTS.has((element.getAttribute("type") ?? "text").toLowerCase());
    const editable = element.getAttribute("contenteditable");
    if (editable !== null) {
      const value = editable.toLowerCase();
      if (value === "" || value === "true") return true;
      if (value === "false") return false;
    }
  }
  return false;
}

export interface ContextMenuFacts {
  defaultPrevented: boolean;
  shiftKey: boolean;
  target: Node | null;
  selection: Pick<Selection, "toString" | "containsNode"> | null;
}

export function shouldSuppressContextMenu(facts: ContextMenuFacts): boolean {
  if (facts.defaultPrevented || facts.shiftKey) return false;
  if (isEditableTarget(facts.target)) return false;
  const selection = facts.selection;
  if (selection !== null && facts.target !== null && selection.toString() !== "") {
    if (selection.containsNode(facts.target, true)) return false;
  }
  return true;
}

export function installContextMenuPolicy(doc: Document = document): void {
  // Bubbling phase, so a handler of the page that already cancelled it is seen.
  doc.addEventListener("contextmenu", (event) => {
    const facts: ContextMenuFacts = {
      defaultPrevented: event.defaultPrevented,
      shiftKey: event.shiftKey,
      target: event.target instanceof Node ? event.target : null,
      selection: doc.getSelection(),
    };
    if (shouldSuppressContextMenu(facts)) event.preventDefault();
  });
}

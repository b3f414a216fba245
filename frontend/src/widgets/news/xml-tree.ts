// A small XML reader that turns a feed document into plain objects: an
// element becomes a property named after its tag (prefix included),
// attributes become "@_name", the text of an element that also has
// attributes or children goes under "#text", texts are trimmed, numeric
// texts become numbers, and "item" and "entry" are always lists. Only the
// five named XML entities are decoded: entities a document declares in its
// own DOCTYPE are never expanded (no entity bombs, no external entities),
// and numeric references stay as they are written. An element of
// type="xhtml" (an Atom text construct holding a div) keeps its content as
// written under "#text", markup included, for the feed reader to turn into
// text. Iterative, so deep nesting cannot overflow the stack.

export type XmlValue = string | number | XmlObject | XmlValue[];
export interface XmlObject {
  [key: string]: XmlValue;
}

const ALWAYS_LISTS = new Set(["item", "entry"]);
const NAMED_ENTITIES: Record<string, string> = { amp: "&", lt: "<", gt: ">", quot: '"', apos: "'" };
const NUMBER = /^[-+]?(?:\d+(?:\.\d*)?|\.\d+)(?:[eE][-+]?\d+)?$/;
const HEX = /^0x[0-9a-f]+$/i;
const NAME = /^[A-Za-z_:][-A-Za-z0-9_:.\u00B7\u00C0-\uFFFF]*$/;

export class XmlError extends Error {}

function decodeEntities(text: string): string {
  return text.replace(/&([a-zA-Z]+);/g, (whole, name: string) => NAMED_ENTITIES[name] ?? whole);
}

function scalar(text: string): string | number {
  const trimmed = text.trim();
  if (NUMBER.test(trimmed) || HEX.test(trimmed)) {
    const value = Number(trimmed);
    if (Number.isFinite(value)) return value;
  }
  return trimmed;
}

interface Open {
  name: string;
  attributes: XmlObject;
  children: [string, XmlValue][];
  text: string;
  contentStart: number;
}

function finish(node: Open): XmlValue {
  const hasAttributes = Object.keys(node.attributes).length > 0;
  if (!hasAttributes && node.children.length === 0) return scalar(node.text);
  const object: XmlObject = { ...node.attributes };
  for (const [name, value] of node.children) {
    const existing = object[name];
    // A child's own value is never a list, so a list here is one this loop made.
    if (existing === undefined) object[name] = ALWAYS_LISTS.has(name) ? [value] : value;
    else if (Array.isArray(existing)) existing.push(value);
    else object[name] = [existing, value];
  }
  const text = node.text.trim();
  if (text !== "") object["#text"] = scalar(text);
  return object;
}

function parseAttributes(source: string): XmlObject {
  const attributes: XmlObject = {};
  const pattern = /([^\s=]+)\s*=\s*("([^"]*)"|'([^']*)')/g;
  let consumed = 0;
  for (const match of source.matchAll(pattern)) {
    if (source.slice(consumed, match.index).trim() !== "") throw new XmlError("bad attribute");
    const name = match[1] ?? "";
    if (!NAME.test(name)) throw new XmlError("bad attribute name");
    attributes["@_" + name] = scalar(decodeEntities(match[3] ?? match[4] ?? ""));
    consumed = (match.index ?? 0) + match[0].length;
  }
  if (source.slice(consumed).trim() !== "") throw new XmlError("bad attribute");
  return attributes;
}

// Reads the document; throws XmlError when it is not well formed.
export function readXml(text: string): XmlObject {
  const root: Open = { name: "", attributes: {}, children: [], text: "", contentStart: 0 };
  const stack: Open[] = [root];
  let sawElement = false;
  let at = 0;
  while (at < text.length) {
    const open = text.indexOf("<", at);
    const top = stack[stack.length - 1] ?? root;
    if (open < 0) {
      top.text += decodeEntities(text.slice(at));
      break;
    }
    if (open > at) top.text += decodeEntities(text.slice(at, open));
    if (text.startsWith("<!--", open)) {
      const end = text.indexOf("-->", open + 4);
      if (end < 0) throw new XmlError("unclosed comment");
      at = end + 3;
    } else if (text.startsWith("<![CDATA[", open)) {
      const end = text.indexOf("]]>", open + 9);
      if (end < 0) throw new XmlError("unclosed CDATA");
      top.text += text.slice(open + 9, end);
      at = end + 3;
    } else if (text.startsWith("<?", open)) {
      const end = text.indexOf("?>", open + 2);
      if (end < 0) throw new XmlError("unclosed processing instruction");
      at = end + 2;
    } else if (text.startsWith("<!DOCTYPE", open) || text.startsWith("<!doctype", open)) {
      // Skipped whole, internal subset included: its declarations are never used.
      let depth = 0;
      let end = open + 9;
      for (; end < text.length; end++) {
        const c = text[end];
        if (c === "[") depth++;
        else if (c === "]") depth--;
        else if (c === ">" && depth <= 0) break;
      }
      if (end >= text.length) throw new XmlError("unclosed DOCTYPE");
      at = end + 1;
    } else if (text[open + 1] === "/") {
      const end = text.indexOf(">", open);
      if (end < 0) throw new XmlError("unclosed tag");
      const name = text.slice(open + 2, end).trim();
      const node = stack.pop();
      const parent = stack[stack.length - 1];
      if (!node || !parent || node.name !== name) throw new XmlError("mismatched tag");
      const xhtml = node.attributes["@_type"] === "xhtml";
      parent.children.push([node.name, xhtml ? { ...node.attributes, "#text": text.slice(node.contentStart, open) } : finish(node)]);
      at = end + 1;
    } else {
      let end = open + 1;
      let quote = "";
      for (; end < text.length; end++) {
        const c = text[end];
        if (quote) {
          if (c === quote) quote = "";
        } else if (c === '"' || c === "'") quote = c;
        else if (c === ">") break;
      }
      if (end >= text.length) throw new XmlError("unclosed tag");
      let inside = text.slice(open + 1, end);
      const selfClosing = inside.endsWith("/");
      if (selfClosing) inside = inside.slice(0, -1);
      const nameEnd = inside.search(/\s|$/);
      const name = inside.slice(0, nameEnd);
      if (!NAME.test(name)) throw new XmlError("bad tag name");
      if (stack.length === 1 && sawElement) throw new XmlError("a second root element");
      sawElement = true;
      const node: Open = { name, attributes: parseAttributes(inside.slice(nameEnd)), children: [], text: "", contentStart: end + 1 };
      if (selfClosing) top.children.push([name, finish(node)]);
      else stack.push(node);
      at = end + 1;
    }
  }
  if (stack.length !== 1) throw new XmlError("unclosed element");
  if (root.text.trim() !== "") throw new XmlError("text outside the root element");
  const result: XmlObject = {};
  for (const [name, value] of root.children) result[name] = ALWAYS_LISTS.has(name) ? [value] : value;
  return result;
}

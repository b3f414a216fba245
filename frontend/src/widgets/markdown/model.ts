import markdownIt, { type Env, type MarkdownIt, type MarkdownItOptions, type Renderer, type Token } from "markdown-it";

export { appendText, wordCount } from "./document";

type PluginSimple = (md: MarkdownIt) => void;
type Options = Required<MarkdownItOptions>;

// The scratchpad's rules: rendering (raw HTML off, only web, mail and
// in-page links live, no image ever fetched), the plain-text copy, the word
// count, appending and the view default.

export type MarkdownView = "edit" | "split" | "preview";

export interface RenderOptions {
  breaks?: boolean;
  // The clipboard rendering: no table wrapper, no code-block chrome.
  forClipboard?: boolean;
  copyLabel?: string;
}

const LIVE = /^(?:https?:\/\/|mailto:|#)/i;
const SCHEME = /^[a-z][a-z0-9+.-]*:/i;

// A link target the renderer keeps: web, mail, in-page, or one without a scheme.
export function allowedTarget(url: string): boolean {
  const target = url.trim();
  return LIVE.test(target) || !SCHEME.test(target);
}

const isLive = (url: string): boolean => LIVE.test(url.trim());

export type LinkKind = "web" | "mail" | null;

export function classifyLink(url: string): LinkKind {
  const target = url.trim();
  if (/^https?:\/\//i.test(target)) return "web";
  if (/^mailto:/i.test(target)) return "mail";
  return null;
}

// The back end wants the scheme in lower case; schemes are case-insensitive.
export function withLowerScheme(url: string): string {
  const target = url.trim();
  const colon = target.indexOf(":");
  return colon < 0 ? target : target.slice(0, colon).toLowerCase() + target.slice(colon);
}

const TASK = /^\[([ xX])\] /;

// "[ ] " and "[x] " at the start of a list item's paragraph become a
// disabled check box; the item gets "task" and its list "tasks".
const taskLists: PluginSimple = (md) => {
  md.core.ruler.after("inline", "task_lists", (state) => {
    const tokens = state.tokens;
    for (let i = 2; i < tokens.length; i += 1) {
      const inline = tokens[i]!;
      if (inline.type !== "inline" || tokens[i - 1]!.type !== "paragraph_open" || tokens[i - 2]!.type !== "list_item_open") continue;
      const first = inline.children?.[0];
      const match = first?.type === "text" ? TASK.exec(first.content) : null;
      if (!first || match === null) continue;
      first.content = first.content.slice(match[0].length);
      const box = new state.Token("task_checkbox", "input", 0);
      box.meta = { checked: match[1] !== " " };
      inline.children!.unshift(box);
      tokens[i - 2]!.attrJoin("class", "task");
      const level = tokens[i - 2]!.level - 1;
      for (let j = i - 3; j >= 0; j -= 1) {
        const open = tokens[j]!;
        if ((open.type === "bullet_list_open" || open.type === "ordered_list_open") && open.level === level) {
          if (
            !String(open.attrGet("class") ?? "")
              .split(" ")
              .includes("tasks")
          )
            open.attrJoin("class", "tasks");
          break;
        }
      }
    }
  });
};

const LINK_TAGS = "md-link-tags";

function escape(text: string): string {
  return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;");
}

function installRules(md: MarkdownIt, forClipboard: boolean, copyLabel: string): void {
  const rules = md.renderer.rules;
  const fallback = (tokens: Token[], idx: number, options: Options, _env: unknown, self: Renderer) => self.renderToken(tokens, idx, options);

  rules.task_checkbox = (tokens, idx) => `<input type="checkbox" disabled${tokens[idx]!.meta?.checked ? " checked" : ""}> `;

  const linkTags = (env: Env | undefined): string[] => {
    const record = (env ?? {}) as Record<string, string[]>;
    return (record[LINK_TAGS] ??= []);
  };
  rules.link_open = (tokens, idx, options, env, self) => {
    const token = tokens[idx]!;
    const href = String(token.attrGet("href") ?? "");
    const stack = linkTags(env);
    if (isLive(href)) {
      stack.push("a");
      token.attrSet("target", "_blank");
      token.attrSet("rel", "noopener noreferrer");
      return self.renderToken(tokens, idx, options);
    }
    stack.push("span");
    return `<span class="md-rel" title="${escape(href)}">`;
  };
  rules.link_close = (tokens, idx, options, env, self) => (linkTags(env).pop() === "span" ? "</span>" : self.renderToken(tokens, idx, options));

  rules.image = (tokens, idx, options, env) => {
    const token = tokens[idx]!;
    const src = String(token.attrGet("src") ?? "");
    const alt = md.renderer.renderInlineAsText(token.children ?? [], options, env) || src;
    if (isLive(src)) return `<a class="md-img" href="${escape(src)}" target="_blank" rel="noopener noreferrer">${escape(alt)}</a>`;
    return `<span class="md-img md-rel" title="${escape(src)}">${escape(alt)}</span>`;
  };

  if (forClipboard) return;
  rules.table_open = (tokens, idx, options, env, self) => `<div class="md-table">${fallback(tokens, idx, options, env, self)}`;
  rules.table_close = (tokens, idx, options, env, self) => `${fallback(tokens, idx, options, env, self)}</div>\n`;
  const codeBlock = (tokens: Token[], idx: number) => {
    const token = tokens[idx]!;
    const language = token.type === "fence" ? (token.info.trim().split(/\s+/)[0] ?? "") : "";
    const tag = language === "" ? "" : `<span class="md-code-lang">${escape(md.utils.unescapeAll(language))}</span>`;
    const button = `<button type="button" class="md-code-copy" aria-label="${escape(copyLabel)}" title="${escape(copyLabel)}">⧉</button>`;
    return `<div class="md-code">${tag}${button}<pre><code>${escape(token.content)}</code></pre></div>\n`;
  };
  rules.fence = codeBlock;
  rules.code_block = codeBlock;
}

function createRenderer(breaks: boolean, forClipboard: boolean, copyLabel: string): MarkdownIt {
  const md = markdownIt("default", { html: false, linkify: true, breaks });
  md.validateLink = allowedTarget;
  md.use(taskLists);
  installRules(md, forClipboard, copyLabel);
  return md;
}

const renderers = new Map<string, MarkdownIt>();

function rendererFor(options: RenderOptions): MarkdownIt {
  const breaks = options.breaks ?? true;
  const forClipboard = options.forClipboard ?? false;
  const copyLabel = options.copyLabel ?? "";
  const key = JSON.stringify([breaks, forClipboard, copyLabel]);
  let md = renderers.get(key);
  if (md === undefined) renderers.set(key, (md = createRenderer(breaks, forClipboard, copyLabel)));
  return md;
}

export function render(text: string, options: RenderOptions = {}): string {
  return rendererFor(options).render(text, {}).trimEnd();
}

interface Line {
  text: string;
  verbatim: boolean;
}

function inlineText(children: readonly Token[]): string {
  let out = "";
  for (const child of children) {
    if (child.type === "softbreak" || child.type === "hardbreak") out += "\n";
    else if (child.type === "image") out += inlineText(child.children ?? []);
    else if (child.type === "task_checkbox") out += child.meta?.checked ? "☑ " : "☐ ";
    else if (child.type === "text" || child.type === "code_inline") out += child.content;
  }
  return out;
}

// The document as plain text, for "plain text" copies and as the text
// alternative of formatted ones.
export function plainText(text: string): string {
  const tokens = rendererFor({ forClipboard: true }).parse(text, {});
  const lines: Line[] = [];
  let current = "";
  const lists: { ordered: boolean; next: number }[] = [];
  let prefix = "";
  const write = (piece: string) => {
    const parts = piece.split("\n");
    current += prefix + parts[0];
    prefix = "";
    for (const part of parts.slice(1)) {
      lines.push({ text: current, verbatim: false });
      current = part;
    }
  };
  const endLine = () => {
    if (prefix !== "") write("");
    lines.push({ text: current, verbatim: false });
    current = "";
  };
  const emptyLine = () => lines.push({ text: "", verbatim: false });

  for (const token of tokens) {
    switch (token.type) {
      case "bullet_list_open":
      case "ordered_list_open":
        if (current !== "" || prefix !== "") endLine();
        lists.push({ ordered: token.type === "ordered_list_open", next: Number(token.attrGet("start") ?? 1) });
        break;
      case "bullet_list_close":
      case "ordered_list_close":
        lists.pop();
        if (lists.length === 0) emptyLine();
        break;
      case "list_item_open": {
        const list = lists[lists.length - 1]!;
        const marker = list.ordered ? `${list.next}. ` : "• ";
        list.next += 1;
        prefix = "  ".repeat(lists.length - 1) + marker;
        break;
      }
      case "inline":
        write(inlineText(token.children ?? []));
        break;
      case "paragraph_close":
        endLine();
        if (lists.length === 0) emptyLine();
        break;
      case "heading_close":
        endLine();
        emptyLine();
        break;
      case "th_close":
      case "td_close":
        write("\t");
        break;
      case "tr_close":
        endLine();
        break;
      case "table_close":
        emptyLine();
        break;
      case "hr":
        write("———");
        endLine();
        emptyLine();
        break;
      case "fence":
      case "code_block": {
        if (current !== "" || prefix !== "") endLine();
        const code = token.content.endsWith("\n") ? token.content.slice(0, -1) : token.content;
        for (const line of code.split("\n")) lines.push({ text: line, verbatim: true });
        emptyLine();
        break;
      }
      default:
        break;
    }
  }
  if (current !== "" || prefix !== "") endLine();

  const cleaned: Line[] = [];
  for (const line of lines) {
    if (line.verbatim) {
      cleaned.push(line);
      continue;
    }
    let value = line.text.endsWith("\t") ? line.text.slice(0, -1) : line.text;
    if (value.trim() === "") value = "";
    const last = cleaned[cleaned.length - 1];
    if (value === "" && (last === undefined || (!last.verbatim && last.text === ""))) continue;
    cleaned.push({ text: value, verbatim: false });
  }
  while (cleaned.length > 0 && !cleaned[cleaned.length - 1]!.verbatim && cleaned[cleaned.length - 1]!.text === "") cleaned.pop();
  return cleaned.map((line) => line.text).join("\n");
}

const VIEWS: readonly string[] = ["edit", "split", "preview"];
const isView = (value: unknown): value is MarkdownView => typeof value === "string" && VIEWS.includes(value);

// The view store's choice, else one an earlier version left in the data, else split.
export function viewOf(stored: unknown, legacy: unknown): MarkdownView {
  if (isView(stored)) return stored;
  if (isView(legacy)) return legacy;
  return "split";
}

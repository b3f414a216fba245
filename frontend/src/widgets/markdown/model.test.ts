// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { appendText, classifyLink, plainText, render, viewOf, withLowerScheme, wordCount } from "./model";

// Parses rendered HTML the way the preview shows it.
function preview(text: string, options = {}): HTMLElement {
  const root = document.createElement("div");
  root.innerHTML = render(text, options);
  return root;
}

describe("safe rendering", () => {
  it.each([
    ["[a](javascript:alert(1))"],
    ["[a](JavaScript:alert(1))"],
    ["[a]( jav&#x61;script:alert(1) )"],
    ["<javascript:alert(1)>"],
    ["[a](vbscript:msgbox(1))"],
    ["[a](data:text/html;base64,PHNjcmlwdD5hbGVydCgxKTwvc2NyaXB0Pg==)"],
    ["![x](javascript:alert(1))"],
    ["<script>alert(1)</script>"],
    ['<img src=x onerror="alert(1)">'],
    ['<a href="https://x.test" onclick="alert(1)">x</a>'],
    ['[x](https://x.test "t\\" onmouseover=\\"alert(1)")'],
    ["<div onmouseover='alert(1)'>hi</div>\n\ntext"],
    ["```html\n<script>alert(1)</script>\n```"],
  ])("%j leaves no script, event attribute or live non-web link", (source) => {
    const root = preview(source);
    expect(root.querySelector("script, img, iframe, object, embed, svg")).toBeNull();
    for (const element of root.querySelectorAll("*")) {
      for (const attribute of element.attributes) expect(attribute.name, element.outerHTML).not.toMatch(/^on/i);
    }
    for (const anchor of root.querySelectorAll("a")) expect(anchor.getAttribute("href")).toMatch(/^(https?:|mailto:|#)/i);
  });

  it("shows raw HTML as text", () => {
    expect(preview("<b>x</b>").textContent).toBe("<b>x</b>");
    expect(preview("<b>x</b>").querySelector("b")).toBeNull();
  });

  it("opens web links in a new context and draws relative links as titled spans", () => {
    const root = preview("[site](https://example.org) [doc](notes/readme.md) [top](#top) https://bare.example.org/x a@b.test");
    const site = root.querySelector('a[href="https://example.org"]')!;
    expect([site.getAttribute("target"), site.getAttribute("rel")]).toEqual(["_blank", "noopener noreferrer"]);
    const doc = root.querySelector("span.md-rel")!;
    expect([doc.getAttribute("title"), doc.textContent]).toEqual(["notes/readme.md", "doc"]);
    expect(root.querySelector('a[href="#top"]')).not.toBeNull();
    expect(root.querySelector('a[href="https://bare.example.org/x"]')).not.toBeNull();
    expect(root.querySelector('a[href="mailto:a@b.test"]')).not.toBeNull();
  });

  it("never loads an image", () => {
    const root = preview("![logo](https://example.org/logo.png) ![](https://example.org/a.png) ![pic](img/a.png)");
    const links = [...root.querySelectorAll("a.md-img")].map((a) => [a.getAttribute("href"), a.textContent]);
    expect(links).toEqual([
      ["https://example.org/logo.png", "logo"],
      ["https://example.org/a.png", "https://example.org/a.png"],
    ]);
    const local = root.querySelector("span.md-img.md-rel")!;
    expect([local.getAttribute("title"), local.textContent]).toEqual(["img/a.png", "pic"]);
    expect(root.querySelector("img")).toBeNull();
  });

  it("renders task lists with disabled boxes", () => {
    const root = preview("- [x] done\n- [ ] todo\n- plain");
    const list = root.querySelector("ul")!;
    expect(list.classList.contains("tasks")).toBe(true);
    const boxes = [...root.querySelectorAll<HTMLInputElement>("li.task input[type=checkbox]")];
    expect(boxes.map((box) => [box.checked, box.disabled])).toEqual([
      [true, true],
      [false, true],
    ]);
    expect(root.querySelectorAll("li.task")[0]!.textContent!.trim()).toBe("done");
  });

  it("wraps tables and code blocks for the screen only", () => {
    const source = "| a | b |\n|---|---|\n| 1 | ~~2~~ |\n\n```js extra\nlet x = 1 < 2;\n```";
    const screen = preview(source, { copyLabel: "Copy code" });
    expect(screen.querySelector("div.md-table > table s")?.textContent).toBe("2");
    const code = screen.querySelector("div.md-code")!;
    expect(code.querySelector(".md-code-lang")?.textContent).toBe("js");
    expect(code.querySelector("button.md-code-copy")?.getAttribute("aria-label")).toBe("Copy code");
    expect(code.querySelector("pre > code")?.textContent).toBe("let x = 1 < 2;\n");
    const clipboard = preview(source, { forClipboard: true });
    expect(clipboard.querySelector(".md-table, .md-code, button")).toBeNull();
    expect(clipboard.querySelector("pre code")?.textContent).toBe("let x = 1 < 2;\n");
  });

  it("makes a single line break hard unless asked otherwise", () => {
    expect(render("a\nb")).toBe("<p>a<br>\nb</p>");
    expect(render("a\nb", { breaks: false })).toBe("<p>a\nb</p>");
  });
});

describe("plain text", () => {
  it.each([
    ["- [x] done", "• ☑ done"],
    ["- [ ] todo\n- b", "• ☐ todo\n• b"],
    ["# Title\n\nSome *text*\nwith a break.\n\nEnd", "Title\n\nSome text\nwith a break.\n\nEnd"],
    ["3. a\n4. b\n   - c\n\nafter", "3. a\n4. b\n  • c\n\nafter"],
    ["| a | b |\n|---|---|\n| 1 | 2 |", "a\tb\n1\t2"],
    ["one\n\n---\n\ntwo", "one\n\n———\n\ntwo"],
    ["![logo](https://x.test/l.png) and `code`", "logo and code"],
    ["```\nline 1\n\n\n  line 2\t\n```\n\n\n\ntext", "line 1\n\n\n  line 2\t\n\ntext"],
    ["", ""],
  ])("%j copies as %j", (source, text) => {
    expect(plainText(source)).toBe(text);
  });
});

describe("document rules", () => {
  it.each([
    ["", 0],
    ["   \n ", 0],
    ["# A title\n\n- one two", 6],
  ])("counts the words of %j as %d", (text, n) => {
    expect(wordCount(text)).toBe(n);
  });

  it.each([
    ["# A\n\n\n", "## B", "# A\n\n## B"],
    ["", "## B", "## B"],
    [" \n", "x", "x"],
    ["a", "b", "a\n\nb"],
  ])("appends to %j", (document, text, result) => {
    expect(appendText(document, text)).toBe(result);
  });

  it.each([
    [" HTTPS://x.test", "web"],
    ["http://x.test", "web"],
    ["MAILTO:a@b.c", "mail"],
    ["#top", null],
    ["notes/readme.md", null],
    ["javascript:alert(1)", null],
  ])("classifies %j as %s", (url, kind) => {
    expect(classifyLink(url)).toBe(kind);
  });

  it("lowers the scheme only", () => {
    expect(withLowerScheme(" HTTPS://Example.org/A ")).toBe("https://Example.org/A");
  });

  it.each([
    ["preview", "edit", "preview"],
    [null, "edit", "edit"],
    [null, "bogus", "split"],
    [undefined, undefined, "split"],
  ])("shows view %j over the legacy %j as %s", (stored, legacy, view) => {
    expect(viewOf(stored, legacy)).toBe(view);
  });
});

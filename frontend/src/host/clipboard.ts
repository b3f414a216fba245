import { invoke } from "./invoke";

// The desktop's clipboard, through the host. Pages may read and write text
// and write HTML; images and clearing stay with the back end.

export function readText(): Promise<string> {
  return invoke<string>("plugin:clipboard-manager|read_text");
}

export function writeText(text: string): Promise<void> {
  return invoke<void>("plugin:clipboard-manager|write_text", { text });
}

// `altText` is what applications without HTML paste.
export function writeHtml(html: string, altText: string): Promise<void> {
  return invoke<void>("plugin:clipboard-manager|write_html", { html, altText });
}

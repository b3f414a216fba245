// An SVG cleaned of what does not render and turned into a data URI. Text
// markup as it stands: nothing is parsed into a document, run or fetched.

export const SVG_OUTPUTS = ["optimized", "dataUri", "cssBackground", "img"] as const;
export type SvgOutput = (typeof SVG_OUTPUTS)[number];
export const SVG_ENCODINGS = ["url", "base64"] as const;
export type SvgEncoding = (typeof SVG_ENCODINGS)[number];

export interface SvgConversion {
  optimized: string;
  text: string;
  originalBytes: number;
  optimizedBytes: number;
  encodedBytes: number;
  warnings: string[];
}

export type SvgResult = { ok: true; value: SvgConversion } | { ok: false; error: string };

const HANDLER =
  /\son(?:abort|activate|begin|blur|cancel|canplay|change|click|copy|cut|dblclick|drag\w*|drop|end|error|focus\w*|input|key\w*|load|loadstart|mouse\w*|paste|pointer\w*|repeat|reset|resize|scroll|select|submit|touch\w*|unload|wheel|zoom)\s*=/i;
const EDITORS = "(?:sketch|inkscape|sodipodi|serif)";
// Elements whose content is kept verbatim.
const TEXT_ELEMENTS = /<(text|tspan|textPath|title|style)\b[^>]*>[\s\S]*?<\/\1\s*>/g;

const byteLength = (text: string) => new TextEncoder().encode(text).length;

// Runs `outside` over the markup between the text elements and `inside` over each of them.
function bySegments(svg: string, outside: (part: string) => string, inside: (part: string) => string): string {
  const kept: string[] = [];
  const marked = svg.replace(TEXT_ELEMENTS, (element) => {
    kept.push(inside(element));
    return `<\uE000${kept.length - 1}\uE000>`;
  });
  return outside(marked).replace(/<\uE000(\d+)\uE000>/g, (_, index: string) => kept[Number(index)]!);
}

export function cleanSvg(svg: string): string {
  const stripped = svg
    .replace(/<\?xml[\s\S]*?\?>/gi, "")
    .replace(/<!DOCTYPE[^>[]*(\[[\s\S]*?\])?\s*>/gi, "")
    .replace(/<!--[\s\S]*?-->/g, "")
    .replace(/<(metadata|desc)\b[^>]*\/>/gi, "")
    .replace(/<(metadata|desc)\b[^>]*>[\s\S]*?<\/\1\s*>/gi, "")
    .replace(new RegExp(`\\s+xmlns:${EDITORS}\\s*=\\s*("[^"]*"|'[^']*')`, "gi"), "")
    .replace(new RegExp(`\\s+${EDITORS}:[\\w.-]+\\s*=\\s*("[^"]*"|'[^']*')`, "gi"), "");
  return bySegments(
    stripped,
    (markup) =>
      markup
        .replace(/>\s+</g, "><")
        .replace(/\s{2,}/g, " ")
        .replace(/\s+(\/?>)/g, "$1")
        .trim(),
    (element) => element,
  ).trim();
}

const URL_ESCAPES: Record<string, string> = { "%": "%25", "&": "%26", "<": "%3C", ">": "%3E", "#": "%23", "{": "%7B", "}": "%7D", '"': "%22" };

function escapeRun(text: string): string {
  return text.replace(/\s+|[%&<>#{}"]/g, (found) => (/^\s/.test(found) ? "%20" : URL_ESCAPES[found]!));
}

export function svgDataUri(svg: string, encoding: SvgEncoding): string {
  if (encoding === "base64") {
    let binary = "";
    for (const byte of new TextEncoder().encode(svg)) binary += String.fromCharCode(byte);
    return `data:image/svg+xml;base64,${btoa(binary)}`;
  }
  const encoded = bySegments(
    svg,
    (markup) =>
      markup.replace(/(<\uE000\d+\uE000>)|"([^"]*)"|\s+|[%&<>#{}]/g, (found, marker: string | undefined, value: string | undefined) => {
        if (marker !== undefined) return marker;
        if (value !== undefined) return value.includes("'") ? `%22${escapeRun(value)}%22` : `'${escapeRun(value)}'`;
        return escapeRun(found);
      }),
    (element) => element.replace(/\s|[%&<>#{}"]/g, (found) => (/\s/.test(found) ? "%20" : URL_ESCAPES[found]!)),
  );
  return `data:image/svg+xml,${encoded}`;
}

export function svgWarnings(svg: string): string[] {
  const warnings: string[] = [];
  if (/<script[\s>/]/i.test(svg)) warnings.push("devtools.svg.warnScript");
  if (HANDLER.test(svg)) warnings.push("devtools.svg.warnHandlers");
  if (/<(?:animate|animateTransform|animateMotion|set)[\s>/]/.test(svg)) warnings.push("devtools.svg.warnAnimation");
  return warnings;
}

export function convertSvg(text: string, output: SvgOutput, encoding: SvgEncoding): SvgResult {
  const trimmed = text.trim();
  if (trimmed === "") return { ok: false, error: "devtools.errors.svg.empty" };
  if (!/<svg[\s>]/i.test(trimmed)) return { ok: false, error: "devtools.errors.svg.notSvg" };
  const optimized = cleanSvg(trimmed);
  const uri = svgDataUri(optimized, encoding);
  const shown =
    output === "optimized"
      ? optimized
      : output === "dataUri"
        ? uri
        : output === "cssBackground"
          ? `background-image: url("${uri}");`
          : `<img src="${uri}" alt="" />`;
  return {
    ok: true,
    value: {
      optimized,
      text: shown,
      originalBytes: byteLength(trimmed),
      optimizedBytes: byteLength(optimized),
      encodedBytes: byteLength(uri),
      warnings: svgWarnings(trimmed),
    },
  };
}

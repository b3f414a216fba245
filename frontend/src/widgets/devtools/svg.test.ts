/// <reference types="node" />
import { describe, expect, it } from "vitest";
import { cleanSvg, convertSvg, svgDataUri } from "./svg";

const EXPORTED = `<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE svg PUBLIC "-//W3C//DTD SVG 1.1//EN" "http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd">
<!-- Generator: an editor -->
<svg xmlns="http://www.w3.org/2000/svg" xmlns:inkscape="http://www.inkscape.org/namespaces/inkscape"
     xmlns:sodipodi="http://sodipodi.sourceforge.net/DTD/sodipodi-0.dtd" width="24"   height="24" >
  <metadata><rdf:RDF/></metadata>
  <desc>Made by hand</desc>
  <g inkscape:label="Layer 1" sodipodi:docname="x.svg" id="g1">
    <path d="M0 0h24v24H0z" fill="#ff0000" />
    <text x="1">  two  spaces  </text>
  </g>
</svg>
`;

describe("cleanSvg", () => {
  it("drops editor baggage and collapses whitespace outside text", () => {
    expect(cleanSvg(EXPORTED)).toBe(
      '<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24"><g id="g1"><path d="M0 0h24v24H0z" fill="#ff0000"/><text x="1">  two  spaces  </text></g></svg>',
    );
  });
});

describe("svgDataUri", () => {
  it.each([
    ['<svg a="#x"/>', "data:image/svg+xml,%3Csvg%20a='%23x'/%3E"],
    [`<svg a="it's"/>`, "data:image/svg+xml,%3Csvg%20a=%22it's%22/%3E"],
    ['<svg><text> a "#" {}</text></svg>', "data:image/svg+xml,%3Csvg%3E%3Ctext%3E%20a%20%22%23%22%20%7B%7D%3C/text%3E%3C/svg%3E"],
    ["<svg><style>a{b:c}</style></svg>", "data:image/svg+xml,%3Csvg%3E%3Cstyle%3Ea%7Bb:c%7D%3C/style%3E%3C/svg%3E"],
  ])("URL form of %s", (svg, expected) => {
    expect(svgDataUri(svg, "url")).toBe(expected);
    expect(decodeURIComponent(expected.slice("data:image/svg+xml,".length)).replace(/'/g, '"')).toBe(svg.replace(/'/g, '"'));
  });

  it("Base64 form carries the UTF-8", () => {
    expect(svgDataUri("<svg>ñ</svg>", "base64")).toBe(`data:image/svg+xml;base64,${Buffer.from("<svg>ñ</svg>").toString("base64")}`);
  });
});

describe("convertSvg", () => {
  const svg = '<svg viewBox="0 0 1 1"><rect/></svg>';
  const uri = "data:image/svg+xml,%3Csvg%20viewBox='0%200%201%201'%3E%3Crect/%3E%3C/svg%3E";

  it.each([
    ["optimized", svg],
    ["dataUri", uri],
    ["cssBackground", `background-image: url("${uri}");`],
    ["img", `<img src="${uri}" alt="" />`],
  ] as const)("gives the %s output", (output, text) => {
    expect(convertSvg(`  ${svg}\n`, output, "url")).toEqual({
      ok: true,
      value: { optimized: svg, text, originalBytes: svg.length, optimizedBytes: svg.length, encodedBytes: uri.length, warnings: [] },
    });
  });

  it.each([
    ["  ", "devtools.errors.svg.empty"],
    ["<svgx></svgx>", "devtools.errors.svg.notSvg"],
    ["<div>no</div>", "devtools.errors.svg.notSvg"],
  ])("refuses %j", (text, error) => {
    expect(convertSvg(text, "dataUri", "url")).toEqual({ ok: false, error });
  });

  it("warns about scripts, handlers and animation but keeps them", () => {
    const risky = '<svg onload="x()"><script>x()</script><circle><animate attributeName="r"/></circle><rect onMouseOver = "y"/></svg>';
    const result = convertSvg(risky, "optimized", "url");
    expect(result).toMatchObject({
      ok: true,
      value: {
        warnings: ["devtools.svg.warnScript", "devtools.svg.warnHandlers", "devtools.svg.warnAnimation"],
        optimized: expect.stringContaining("<script>x()</script>"),
      },
    });
    expect(convertSvg('<svg><g class="onion"/></svg>', "optimized", "url")).toMatchObject({ value: { warnings: [] } });
  });
});

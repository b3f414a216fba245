import { describe, expect, it } from "vitest";
import { readOrigin, type PluginManifest } from "../widgets/plugin-manifest";
import { pluginInfoRows, signatureRow, sourceRow } from "./plugin-info";

const t = (key: string, values?: Record<string, string | number>) => (values === undefined ? key : `${key} ${JSON.stringify(values)}`);

describe("plugin information sheet", () => {
  it.each([
    [{ channel: "bundled", signature: { keyId: "quorvantel", pubkey: "RW…" } }, 'widgetInfo.signedBy {"publisher":"Quorvantel"}', undefined],
    [{ channel: "local", signature: { keyId: "someone", pubkey: "RW…" } }, 'widgetInfo.signedBy {"publisher":"someone"}', "widgetInfo.unknownSignerHint"],
    [{ channel: "local", signature: null }, "widgetInfo.unsigned", "widgetInfo.unsignedHint"],
    [{ channel: "store", signature: { keyId: "quorvantel", pubkey: "RW…" } }, "widgetInfo.unknownSignature", "widgetInfo.unknownSignatureHint"],
  ])("shows the signature of origin %j", (origin, value, hint) => {
    const row = signatureRow(readOrigin(origin), t);
    expect(row.value).toBe(value);
    expect(row.hint).toBe(hint);
    expect(row.warn ?? false).toBe(hint !== undefined);
  });

  it("names the channel and the day of the install", () => {
    const at = Date.UTC(2026, 2, 14, 12);
    expect(sourceRow(readOrigin({ channel: "catalog", signature: null, installedAt: at }), t, "en")).toEqual({
      key: "widgetInfo.source",
      value: "widgetInfo.sourceCatalog",
      hint: 'widgetInfo.installedAt {"date":"March 14, 2026"}',
    });
    expect(sourceRow(readOrigin("not an origin"), t, "en")).toEqual({ key: "widgetInfo.source", value: "widgetInfo.sourceUnknown" });
  });

  it("shows the manifest's version, description in the interface language, author and homepage", () => {
    const manifest = {
      id: "acme",
      version: "1.2.3",
      minHostApi: "0.24.0",
      entry: "index.js",
      name: "Acme",
      icon: "globe",
      category: "info",
      description: { es: "Hola", en: "Hello" },
      homepage: "https://acme.example/",
    } as PluginManifest;
    const rows = pluginInfoRows(manifest, readOrigin({ channel: "bundled", signature: null }), t, "en");
    expect(rows.map((row) => [row.key, row.value])).toEqual([
      ["widgetInfo.version", "1.2.3"],
      ["widgetInfo.details", "Hello"],
      ["widgetInfo.author", "widgetInfo.authorUnknown"],
      ["widgetInfo.homepage", "https://acme.example/"],
      ["widgetInfo.source", "widgetInfo.sourceBundled"],
      ["widgetInfo.signature", "widgetInfo.unsigned"],
    ]);
    expect(rows.find((row) => row.key === "widgetInfo.homepage")?.href).toBe("https://acme.example/");
    expect(pluginInfoRows({ ...manifest, description: { es: "Hola" }, author: "Ana" }, readOrigin(null), t, "en").slice(1, 3)).toEqual([
      { key: "widgetInfo.details", value: "Hola" },
      { key: "widgetInfo.author", value: 'widgetInfo.authorDeclared {"author":"Ana"}' },
    ]);
  });
});

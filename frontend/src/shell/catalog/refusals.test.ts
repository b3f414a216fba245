import { describe, expect, it } from "vitest";
import { createTranslator, loadFrameTables, LOCALES, type Locale } from "../../i18n";
import { Refusal, refusalText } from "./refusals";

const DIGEST = "ab".repeat(32);

describe("the plugin store's refusals", () => {
  it.each([
    ["en", "firma malformada: Invalid encoding in minisign data", "The package's signature is malformed: invalid encoding in the minisign data"],
    ["fr", "firma malformada: Invalid encoding in minisign data", "La signature du paquet est malformée : encodage invalide dans les données minisign"],
    ["es", "firma malformada: Invalid encoding in minisign data", "firma malformada: codificación inválida en los datos de minisign"],
    [
      "en",
      "la firma no verifica: The signature was created with a different key than the one provided",
      "The package's signature does not verify: it was made with another key",
    ],
    ["de", "la firma no verifica: something new", "Die Signatur des Pakets lässt sich nicht bestätigen: something new"],
    ["en", `sha256 no coincide (esperado  x , obtenido ${DIGEST})`, `The package does not match its SHA-256 (expected  x , got ${DIGEST})`],
    ["en", "descarga falló: HTTP 404 Not Found", "The download failed: HTTP 404 Not Found"],
    ["pt", "no hay ninguna clave de firma confiable para Publisher", "Não há nenhuma chave de assinatura confiável para Publisher"],
    ["ja", "clave de firma de plugins no configurada todavía", "プラグインの署名鍵がまだ設定されていません"],
    [
      "en",
      "el zip no es la versión declarada (catálogo: 1.2.0, zip: 1.1.0)",
      "The package is not the version the catalog lists (catalog: 1.2.0, package: 1.1.0)",
    ],
    ["en", "la ruta no es una carpeta", "The path is not a folder"],
    ["en", "manifest.json inválido: expected value at line 1 column 1", "The package's manifest.json is invalid: expected value at line 1 column 1"],
    ["de", "el zip no tiene manifest.json en la raíz", "Das Paket hat keine manifest.json im Stammverzeichnis"],
    ["fr", "la carpeta no tiene manifest.json", "Le dossier n'a pas de manifest.json"],
    ["en", "necesita host API 0.25.0, este build trae 0.24.0 — actualizá la app", "Needs host API 0.25.0; this build has 0.24.0 — update the app"],
    // A text it does not know is shown as it came.
    ["en", "algo se rompió", "algo se rompió"],
  ] as const)("in %s word %j", async (code, error, shown) => {
    await loadFrameTables(code);
    const { t } = createTranslator(code, false);
    expect(refusalText(error, t)).toBe(shown);
    expect(refusalText(new Error(error), t)).toBe(shown);
  });

  it.each(LOCALES)("word a refusal raised in the window in %s, never in another language", async (code: Locale) => {
    await loadFrameTables(code);
    const { t } = createTranslator(code, false);
    const text = refusalText(new Refusal("newerApp", { id: "beta", version: "1.1.0" }, "la versión publicada…"), t);
    expect(text).toContain("beta");
    expect(text).not.toBe("catalog.refusal.newerApp");
    if (code !== "es") expect(text).not.toMatch(/actualizá/);
  });
});

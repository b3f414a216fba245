import { describe, expect, it } from "vitest";
import { assetUrl, compareVersions, hostApiCompatible, pluginFileUrl, readOrigin, validateManifest, validatePluginRow } from "./plugin-manifest";

const base = { id: "acme", version: "1.2.3", minHostApi: "0.24.0", entry: "index.js", name: "Acme", icon: "globe", category: "quick" };

describe("plugin manifests", () => {
  it.each([
    [[1], "manifest no es un objeto"],
    [{ ...base, id: "Acme" }, 'id inválido: "Acme"'],
    [{ ...base, id: "other" }, 'id "other" ≠ carpeta "acme"'],
    [{ ...base, version: "1.2" }, 'version inválida: "1.2"'],
    [{ ...base, minHostApi: 24 }, "minHostApi inválido: 24"],
    [{ ...base, entry: "sub/index.js" }, 'entry inválido: "sub/index.js"'],
    [{ ...base, styles: "a.scss" }, 'styles inválido (debe ser un .css en la raíz): "a.scss"'],
    [{ ...base, name: { en: "Acme" } }, 'name inválido (string o {es}): {"en":"Acme"}'],
    [{ ...base, icon: "" }, "falta icon"],
    [{ ...base, category: undefined }, "falta category"],
    [{ ...base, platforms: ["tv"] }, 'platforms inválido: ["tv"]'],
    [{ ...base, hooks: "init" }, 'hooks inválido (debe ser array): "init"'],
    [{ ...base, window: { width: 199 } }, "window.width inválido (entero 200–4000): 199"],
    [{ ...base, window: { height: 4001 } }, "window.height inválido (entero 200–4000): 4001"],
    [{ ...base, window: { width: 300.5 } }, "window.width inválido (entero 200–4000): 300.5"],
    [{ ...base, assets: ["assets/a/b/c/d.png"] }, "asset inválido: demasiado profundo (máx 3): assets/a/b/c/d.png"],
    [{ ...base, assets: ["img/a.png"] }, 'asset inválido: debe empezar con "assets/": "img/a.png"'],
    [{ ...base, homepage: "ftp://x" }, 'homepage inválida (http(s) solamente): "ftp://x"'],
  ])("refuses %j with its text", (manifest, error) => {
    expect(validateManifest(manifest, "acme")).toEqual({ ok: false, error });
  });

  it("keeps the fields that never refuse, cleaned", () => {
    const warnings: string[] = [];
    const checked = validateManifest(
      {
        ...base,
        hooks: ["init", "bogus", "init", "agentActions"],
        tags: ["a", "b-c", "d_e", "f", "g", "h", "i", "j", "k", "l"],
        keywords: [" Clock ", "clock"],
        multiInstance: "yes",
        headerPin: true,
      },
      "acme",
      (message) => warnings.push(message),
    );
    expect(checked.ok && checked.value).toMatchObject({
      hooks: ["init", "agentActions"],
      tags: ["a", "b-c", "f", "g", "h", "i", "j", "k"],
      keywords: ["clock"],
      headerPin: true,
    });
    expect(checked.ok && "multiInstance" in checked.value).toBe(false);
    expect(warnings).toEqual(['plugin acme: hook desconocido ignorado: "bogus"']);
  });

  it.each([
    ["0.24.0", true],
    ["0.1.0", true],
    ["0.24.1", false],
    ["0.25.0", false],
    ["1.0.0", false],
  ])("host API %s fits this build: %s", (required, fits) => {
    expect(hostApiCompatible(required)).toBe(fits);
    expect(validatePluginRow("acme", { ...base, minHostApi: required }).ok).toBe(fits);
  });

  it("names the host API the build lacks", () => {
    expect(validatePluginRow("acme", { ...base, minHostApi: "0.25.0" })).toEqual({
      ok: false,
      error: "necesita host API 0.25.0, este build trae 0.24.0 — actualizá la app",
    });
    expect(validatePluginRow("acme", [])).toEqual({ ok: false, error: "manifest: manifest no es un objeto" });
  });

  it.each([
    ["1.2.3", "1.2.3", 0],
    ["1.10.0", "1.9.9", 1],
    ["1.2", "1.2.1", -1],
    ["2.0.0-beta+7", "2.0.0", 0],
  ])("compares %s with %s", (a, b, result) => {
    expect(compareVersions(a, b)).toBe(result);
  });

  it.each([
    [{ channel: "bundled", installedAt: 5, signature: { keyId: "quorvantel", pubkey: "RW" } }, "bundled", 5, "quorvantel"],
    [{ channel: "local", installedAt: -1, signature: null }, "local", null, null],
    [{ channel: "store", installedAt: 5, signature: null }, "unknown", null, null],
    [{ channel: "catalog", signature: { keyId: "" } }, "unknown", null, null],
    [null, "unknown", null, null],
  ])("reads the origin %j", (value, channel, installedAt, keyId) => {
    const origin = readOrigin(value);
    expect([origin.channel, origin.installedAt, origin.signature?.keyId ?? null]).toEqual([channel, installedAt, keyId]);
  });

  it("addresses a plugin's files on the bridge", () => {
    expect(pluginFileUrl("acme", "index.js", "1.2.3", "", "http://h/plugin/")).toBe("http://h/plugin/acme/index.js?v=1.2.3");
    expect(pluginFileUrl("acme", "index.js", "1.2.3", "2", "http://h/plugin/")).toBe("http://h/plugin/acme/index.js?v=1.2.3&r=2");
    expect(assetUrl("acme", "1.2.3", "assets/img/a.png", "http://h/plugin/")).toBe("http://h/plugin/acme/assets/img/a.png?v=1.2.3");
    expect(() => assetUrl("acme", "1.2.3", "assets/a", "http://h/plugin/")).toThrow('assetUrl("assets/a"): sin extensión de archivo: "assets/a"');
  });
});

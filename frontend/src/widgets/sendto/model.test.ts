import { describe, expect, it } from "vitest";
import { createTranslator } from "../../i18n/translator";
import { keyPaths } from "../../i18n/translator";
import type { LanPeer } from "../../commands/lan";
import {
  activityLists,
  addOutcome,
  attachmentFor,
  baseName,
  CODE_ALPHABET,
  editedName,
  formatSize,
  generateCode,
  incomingOutcome,
  lanErrorText,
  onProgress,
  onVerdict,
  peerButton,
  progressPercent,
  prunePeers,
  shouldRun,
  type Outcome,
  type SeenPeer,
  type TransferEntry,
  type Translate,
} from "./model";
import * as texts from "./texts";
import { en, es } from "./texts";

// A translator over the panel's own tables, as the frame registers them.
function translator(table: typeof es): Translate {
  const lookup = (key: string): string | undefined => {
    let node: unknown = { sendto: table };
    for (const part of key.split(".")) node = typeof node === "object" && node !== null ? (node as Record<string, unknown>)[part] : undefined;
    return typeof node === "string" ? node : undefined;
  };
  return (key, values) => (lookup(key) ?? key).replace(/\{(\w+)\}/g, (whole, name: string) => (values?.[name] === undefined ? whole : String(values[name])));
}
const tEs = translator(es);
const tEn = translator(en);

describe("the panel's texts on this system", () => {
  // Only shown on macOS, where the system asks for the local-network permission.
  const MACOS_ONLY = new Set(["enableHint", "openNetworkSettings"]);
  const languages = Object.entries(texts).filter((entry): entry is [string, typeof es] => entry[1] !== undefined);
  const flat = (table: typeof es) => keyPaths(table).map((key) => [key, translator(table)(`sendto.${key}`)] as const);

  it.each(languages)("in %s names no other system's firewall, permission or port reservation", (_code, table) => {
    const foreign = flat(table).filter(([key, text]) => !MACOS_ONLY.has(key) && /Windows|macOS|Hyper-V|WSL|Red local»|Local Network”/.test(text));
    expect(foreign).toEqual([]);
  });

  it.each([
    ["es", es, /ufw o firewalld/, /otro programa/, /no pide ningún permiso/],
    ["en", en, /ufw or firewalld/, /another program/, /asks for no permission/],
  ] as const)("in %s gives the Linux wording", (_code, table, firewall, port, prompt) => {
    const t = translator(table);
    expect(t("sendto.fwBody")).toMatch(firewall);
    expect(t("sendto.fwFailed")).toMatch(firewall);
    expect(t("sendto.startFailedBody")).toMatch(port);
    expect(t("sendto.enableBody")).toMatch(prompt);
  });
});

describe("format_size", () => {
  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1 KB"],
    [1536, "1.5 KB"],
    [1048575, "1024 KB"],
    [1048576, "1 MB"],
    [4294967296, "4 GB"],
    [1024 ** 5, "1024 TB"],
    [-1, "—"],
    [Number.NaN, "—"],
  ])("%d bytes give %s", (bytes, text) => {
    expect(formatSize(bytes)).toBe(text);
  });
});

describe("progress_percent and base_name", () => {
  it.each([
    [0, 0, 0],
    [5, 0, 0],
    [50, 200, 25],
    [300, 200, 100],
    [-5, 200, 0],
    [Number.POSITIVE_INFINITY, 10, 0],
  ])("%d of %d is %d%%", (done, total, pct) => {
    expect(progressPercent(done, total)).toBe(pct);
  });

  it.each([
    ["/home/ana/Downloads/foto.png", "foto.png"],
    ["C:\\Users\\ana\\doc.txt", "doc.txt"],
    ["plain", "plain"],
    ["/trailing/", "/trailing/"],
  ])("%s is %s", (path, name) => {
    expect(baseName(path)).toBe(name);
  });
});

const CODES = Object.keys(es.err as Record<string, string>).filter((code) => code !== "unknown");

describe("lan_error_text", () => {
  it("has a text for each of the 28 codes in both languages", () => {
    expect(CODES).toHaveLength(28);
    for (const code of CODES) {
      expect(lanErrorText(code, tEs)).toBe((es.err as Record<string, string>)[code]);
      expect(lanErrorText(code, tEn)).toBe((en.err as Record<string, string>)[code]);
    }
    expect(keyPaths(en).sort()).toEqual(keyPaths(es).sort());
  });

  it.each([
    ["bad_code", "El código compartido no coincide en los dos equipos.", "The shared code doesn't match on both devices."],
    ["io: reset", "Falló la conexión con el otro equipo. (reset)", "The connection with the other device failed. (reset)"],
    [
      "  connect_failed: timed out ",
      `${es.err && (es.err as Record<string, string>).connect_failed} (timed out)`,
      `${(en.err as Record<string, string>).connect_failed} (timed out)`,
    ],
    [
      "proto_mismatch: v3 · io: peer: closed",
      "Los dos equipos corren versiones distintas del Trovane: actualizá los dos. (v3 · io: peer: closed)",
      "The two devices run different Trovane versions: update both. (v3 · io: peer: closed)",
    ],
    ["too_big:", "Lo que quisiste mandar supera el límite.", "What you tried to send is over the limit."],
    ["Bad_Code", "Bad_Code", "Bad_Code"],
    ["bad code: x", "bad code: x", "bad code: x"],
    ["nombre de archivo inválido: a/b", "nombre de archivo inválido: a/b", "nombre de archivo inválido: a/b"],
    ["data URL inválido: falta la coma", "data URL inválido: falta la coma", "data URL inválido: falta la coma"],
    ["no_such_code", "no_such_code", "no_such_code"],
    ["", "Falló sin decir por qué.", "It failed without saying why."],
    ["   ", "Falló sin decir por qué.", "It failed without saying why."],
  ])("%j shows %j / %j", (raw, spanish, english) => {
    expect(lanErrorText(raw, tEs)).toBe(spanish);
    expect(lanErrorText(raw, tEn)).toBe(english);
  });

  it("works with the frame's translator, which answers an unknown key unchanged", () => {
    const { t } = createTranslator("en", false);
    expect(lanErrorText("made_up_code: x", t)).toBe("made_up_code: x");
  });
});

describe("the pairing code generator", () => {
  it("makes three letters, a dash and three letters of the alphabet", () => {
    const draws = [0, 22, 5, 1, 2, 3];
    let at = 0;
    expect(generateCode(() => draws[at++] ?? 0)).toBe("AZF-BCD");
    expect(CODE_ALPHABET).toHaveLength(23);
    expect(CODE_ALPHABET).not.toMatch(/[IOQ]/);
  });

  it("asks each draw within the alphabet's length", () => {
    const bounds: number[] = [];
    const code = generateCode((bound) => {
      bounds.push(bound);
      return bound - 1;
    });
    expect(code).toBe("ZZZ-ZZZ");
    expect(bounds).toEqual([23, 23, 23, 23, 23, 23]);
  });
});

describe("when the service runs", () => {
  it.each([
    [true, "Oficina", true, true],
    [false, "Oficina", true, false],
    [true, "", true, false],
    [true, "Oficina", false, false],
  ])("enabled %s, name %j, visible %s: %s", (enabled, name, visible, runs) => {
    expect(shouldRun(enabled, name, visible)).toBe(runs);
  });

  it.each([
    ["  Casa  ", "Oficina", "Casa"],
    ["", "Oficina", null],
    ["   ", "Oficina", null],
    [" Oficina ", "Oficina", null],
  ])("leaving the name field with %j over %j keeps %j", (field, current, kept) => {
    expect(editedName(field, current)).toBe(kept);
  });
});

describe("attaching and sending", () => {
  it.each([
    [
      { name: "a.bin", isDir: false, size: 4294967296 },
      { kind: "file", path: "/x/a.bin", filename: "a.bin", size: 4294967296 },
    ],
    [{ name: "a.bin", isDir: false, size: 4294967297 }, { error: "El archivo supera el límite de 4 GB." }],
    [{ name: "x", isDir: true, size: 0 }, { error: "Por ahora se manda de a un archivo: una carpeta todavía no." }],
    [
      { name: "", isDir: false, size: 3 },
      { kind: "file", path: "/x/a.bin", filename: "a.bin", size: 3 },
    ],
  ])("%j attaches as %j", (info, result) => {
    expect(attachmentFor("/x/a.bin", info, tEs)).toEqual(result);
  });

  const peer: LanPeer = { id: "1-2", name: "Oficina", host: "10.0.0.2", port: 24738, proto: 3, compatible: true };
  const text = (raw: string) => raw;
  it.each([
    ["blank text", peer, undefined, null, "  ", { label: "sendto.send", tooltip: "Type a message or attach a file first", disabled: true }],
    ["a text", peer, undefined, null, " hola ", { label: "sendto.send", tooltip: "Send text to Oficina", disabled: false }],
    [
      "a file",
      peer,
      undefined,
      { kind: "file", path: "/a", filename: "a", size: 1 } as const,
      "",
      { label: "sendto.send", tooltip: "Send the file to Oficina", disabled: false },
    ],
    ["while sending", peer, { kind: "sending" } as const, null, "x", { label: "sendto.sending", tooltip: "Send text to Oficina", disabled: true }],
    [
      "after an error",
      peer,
      { kind: "error", error: "bad_code" } as const,
      null,
      "x",
      { label: "sendto.retry", tooltip: "The shared code doesn't match on both devices.", disabled: false },
    ],
    [
      "an outdated peer",
      { ...peer, proto: 2, compatible: false },
      undefined,
      null,
      "x",
      { label: "sendto.send", tooltip: "That computer runs a different Trovane version (frame v2): update both before sending", disabled: true },
    ],
  ])("%s", (_, target, state, attachment, composed, button) => {
    expect(peerButton(target, state, attachment, composed, tEn, (raw) => lanErrorText(text(raw), tEn))).toEqual(button);
  });

  it("drops a peer not heard for more than 12 seconds", () => {
    const seen = (id: string, seenAt: number): [string, SeenPeer] => [id, { ...peer, id, seenAt }];
    const peers = new Map([seen("a", 1_000), seen("b", 5_000)]);
    expect([...prunePeers(peers, 13_000).keys()]).toEqual(["a", "b"]);
    expect([...prunePeers(peers, 13_001).keys()]).toEqual(["b"]);
  });
});

describe("the activity block's lists", () => {
  const outcome = (id: string): Outcome => ({ kind: "copied", id });

  it("keeps at most three outcomes, newest first, one per id", () => {
    let list: Outcome[] = [];
    for (const id of ["a", "b", "c", "d"]) list = addOutcome(list, outcome(id));
    expect(list.map((item) => item.id)).toEqual(["d", "c", "b"]);
    list = addOutcome(list, { kind: "error", id: "b", raw: "io" });
    expect(list).toEqual([{ kind: "error", id: "b", raw: "io" }, outcome("d"), outcome("c")]);
  });

  it.each([
    [
      { id: "t", dir: "in", path: "/d/foto.png" },
      { kind: "saved", id: "t", filename: "foto.png", path: "/d/foto.png" },
    ],
    [
      { id: "t", dir: "in", error: "hash_mismatch" },
      { kind: "error", id: "t", raw: "hash_mismatch" },
    ],
    [{ id: "t", dir: "in", error: "rejected" }, null],
  ] as const)("an incoming end %j gives %j", (event, result) => {
    expect(incomingOutcome(event)).toEqual(result);
  });

  it("names a sent file's row although the progress carries no name, and keeps proposals apart", () => {
    let transfers: Map<string, TransferEntry> = new Map([["p", { dir: "in", filename: "plan.pdf", done: 0, total: 10, state: "proposed" }]]);
    transfers = onProgress(transfers, { id: "o", dir: "out", done: 5, total: 10 }, "video.mkv");
    expect(transfers.get("o")).toEqual({ dir: "out", filename: "video.mkv", done: 5, total: 10, state: "transferring" });
    transfers = onVerdict(transfers, { id: "i", accepted: true, filename: "notas.txt", size: 7 });
    expect(transfers.get("i")).toEqual({ dir: "in", filename: "notas.txt", done: 0, total: 7, state: "transferring" });
    const lists = activityLists(transfers, "i");
    expect(lists.proposals.map(([id]) => id)).toEqual(["p"]);
    expect(lists.moving.map(([id]) => id)).toEqual(["o"]);
    expect(onVerdict(transfers, { id: "p", accepted: false, filename: "", size: 0 }).has("p")).toBe(false);
  });
});

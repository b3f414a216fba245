import { describe, expect, it } from "vitest";
import type { SystemCheck } from "../../../commands/system";
import { attentionCount, notificationsRow, statusFix, statusRows, supportMailto, termsPages, type Permission, type StatusRow } from "./model";

const check = (id: string, level: string, reason: string, info: string | null = null) => ({ id, level, reason, info }) as SystemCheck;

describe("system status rows", () => {
  it.each<[boolean, Permission | null, string, string]>([
    [false, "granted", "off", "off"],
    [false, "denied", "off", "off"],
    [true, "granted", "ok", "ok"],
    [true, "denied", "error", "denied"],
    [true, "default", "warn", "default"],
    [true, null, "warn", "default"],
  ])("notifications on=%s with permission %s is level %s, reason %s", (enabled, permission, level, reason) => {
    expect(notificationsRow(enabled, permission)).toMatchObject({ level, reason });
  });

  it("sorts by level, keeps the notifications row and leaves out unknown ids and reasons", () => {
    const rows = statusRows(
      [
        check("icloud", "na", "unsupported", "solo macOS"),
        check("hotkeys", "warn", "secondaryLost", "library"),
        check("disk", "error", "full"),
        check("hotkeys", "warn", "brandNew"),
      ],
      notificationsRow(true, "denied"),
    );
    expect(rows.map((row) => `${row.id}:${row.level}`)).toEqual(["notifications:error", "hotkeys:warn", "icloud:na"]);
    expect(attentionCount(rows)).toBe(2);
  });

  it("counts no problem for notifications turned off", () => {
    const rows = statusRows([check("icloud", "na", "unsupported"), check("hotkeys", "ok", "ok")], notificationsRow(false, "denied"));
    expect(rows.map((row) => row.level)).toEqual(["ok", "off", "na"]);
    expect(attentionCount(rows)).toBe(0);
  });

  it("shows only the notifications row when the checks failed", () => {
    expect(statusRows(null, notificationsRow(true, "granted"))).toEqual([{ id: "notifications", level: "ok", reason: "ok", info: null }]);
  });

  it.each<[StatusRow["id"], string, string | null, ReturnType<typeof statusFix>]>([
    ["icloud", "driveOff", null, { kind: "pane", pane: "icloud" }],
    ["icloud", "denied", null, { kind: "pane", pane: "files" }],
    ["icloud", "timeout", null, { kind: "jump", setting: "icloud-autosync" }],
    ["icloud", "unreconciled", null, { kind: "jump", setting: "icloud-autosync" }],
    ["icloud", "unsupported", null, null],
    ["hotkeys", "ok", null, null],
    ["hotkeys", "none", null, { kind: "jump", setting: "hotkey" }],
    ["hotkeys", "popoverFallback", "ctrl+alt+KeyK", { kind: "jump", setting: "hotkey" }],
    ["hotkeys", "secondaryLost", "library,note", { kind: "jump", setting: "libraryHotkey" }],
    ["hotkeys", "secondaryLost", "note", { kind: "jump", setting: "noteHotkey" }],
    ["notifications", "off", null, { kind: "jump", setting: "notifications" }],
    ["notifications", "ok", null, null],
  ])("%s %s (%s) offers %j", (id, reason, info, fix) => {
    expect(statusFix({ id, level: "warn", reason, info })).toEqual(fix);
  });
});

describe("terms pages", () => {
  it.each<[string, string | null, string | null]>([
    ["en", "1.2", "https://site.test/trovane/terms/v1.2"],
    ["es", "1.2", "https://site.test/es/trovane/terms/v1.2"],
    ["en", "10.20.300", "https://site.test/trovane/terms/v10.20.300"],
    ["en", "beta", null],
    ["en", "1.2.3.4", null],
    ["en", "1000", null],
    ["en", "1.5", null],
    ["en", null, null],
  ])("in %s with %s accepted offers %s", (locale, accepted, page) => {
    expect(termsPages("https://site.test/", locale, accepted, "1.5").accepted).toBe(page);
  });

  it("puts /es before the paths of the Spanish pages only", () => {
    expect(termsPages("https://site.test", "es", null, "1.5")).toMatchObject({
      online: "https://site.test/es/trovane/terms",
      privacy: "https://site.test/es/privacy",
    });
    expect(termsPages("https://site.test", "fr", null, "1.5")).toMatchObject({
      online: "https://site.test/trovane/terms",
      privacy: "https://site.test/privacy",
    });
  });
});

describe("support mail", () => {
  it.each([
    ["problem", "Trovane — reporte de problema (v1.2.3)", "Contanos qué pasó y, si podés, cómo reproducirlo:"],
    ["feature", "Trovane — pedido de función (v1.2.3)", "Contanos qué función te gustaría ver:"],
  ] as const)("a %s mail carries its subject and body, percent-encoded", (kind, subject, prompt) => {
    const url = supportMailto("help@site.test", kind, "1.2.3", "Quorvantel Trovane", "Linux");
    expect(url.startsWith("mailto:help@site.test?subject=")).toBe(true);
    expect(url).not.toMatch(/[ \n]/);
    const query = new URLSearchParams(url.slice(url.indexOf("?") + 1));
    expect(query.get("subject")).toBe(subject);
    expect(query.get("body")).toBe(`${prompt}\n\n\n\n---\nQuorvantel Trovane v1.2.3\nLinux`);
  });
});

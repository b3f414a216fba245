import { describe, expect, it } from "vitest";
import type { CatalogHealth } from "../../widgets/catalog-client";
import { catalogViewEn } from "../../i18n/tables/catalog-view-en";
import { noticeCondition, updateNotice, type NoticeInput } from "./update-notice";

const calm: CatalogHealth = { needsAppUpdate: false, requiredVersion: null, schemaTooNew: false, unreadableItems: 0, fetchFailed: false };
const base: NoticeInput = {
  health: calm,
  blocked: 0,
  blockedRequired: null,
  updater: { status: "uptodate", version: "" },
  running: "0.309.0",
  installing: false,
};
const available = (version: string) => ({ status: "available", version });
const error = { status: "error", version: "" };

interface Case {
  name: string;
  input: Partial<NoticeInput>;
  // null: no notice; else [severity or "not-yet", action, reason key, outcome key]
  expected: null | [string, string | null, string, string];
}

const cases: Case[] = [
  { name: "nothing wrong", input: { updater: available("0.310.0") }, expected: null },
  { name: "a failed fetch without an updater action", input: { health: { ...calm, fetchFailed: true } }, expected: null },
  { name: "blocked rows while the updater is up to date", input: { blocked: 2 }, expected: null },
  {
    name: "any condition while the updater checks",
    input: { health: { ...calm, schemaTooNew: true }, updater: { status: "checking", version: "" } },
    expected: null,
  },
  {
    name: "too new a catalog and nothing published",
    input: { health: { ...calm, needsAppUpdate: true, schemaTooNew: true } },
    expected: ["not-yet", null, "reasonSchema", "notPublishedYetUnnamed"],
  },
  {
    name: "a required version not published yet",
    input: { health: { ...calm, needsAppUpdate: true, requiredVersion: "0.320.0" } },
    expected: ["not-yet", null, "reasonVersion", "notPublishedYet"],
  },
  {
    name: "a required version the offered update reaches",
    input: { health: { ...calm, needsAppUpdate: true, requiredVersion: "0.320.0" }, updater: available("0.320.0") },
    expected: ["blocked", "install", "reasonVersion", "availableVersion"],
  },
  {
    name: "a required version the offered update falls short of",
    input: { health: { ...calm, needsAppUpdate: true, requiredVersion: "0.320.0" }, updater: available("0.315.0") },
    expected: ["blocked", "install", "reasonVersion", "availableButShort"],
  },
  {
    name: "rows blocked by the app's version, an update offered",
    input: { blocked: 3, blockedRequired: "0.312.0", updater: available("0.312.1") },
    expected: ["blocked", "install", "reasonVersion", "availableVersion"],
  },
  {
    name: "rows blocked by the host interface only, an update offered",
    input: { blocked: 1, updater: available("0.310.0") },
    expected: ["blocked", "install", "reasonItems", "availableVersion"],
  },
  {
    name: "unreadable items and a failed update check",
    input: { health: { ...calm, unreadableItems: 4 }, updater: error },
    expected: ["warn", "download", "reasonUnreadable", "checkError"],
  },
  {
    name: "a failed fetch and an update offered",
    input: { health: { ...calm, fetchFailed: true }, updater: available("0.310.0") },
    expected: ["warn", "install", "reasonFetch", "availableVersion"],
  },
  {
    name: "a rejected catalog and a failed update check",
    input: { health: { ...calm, schemaTooNew: true, needsAppUpdate: true }, updater: error },
    expected: ["warn", "download", "reasonSchema", "checkError"],
  },
  {
    name: "an update being installed",
    input: { health: { ...calm, needsAppUpdate: true, requiredVersion: "0.320.0" }, updater: available("0.320.0"), installing: true },
    expected: ["blocked", "install", "reasonVersion", "installing"],
  },
];

describe("catalog update notice", () => {
  it.each(cases)("$name", ({ input, expected }) => {
    const notice = updateNotice({ ...base, ...input });
    if (expected === null) {
      expect(notice).toBeNull();
      return;
    }
    expect(notice).not.toBeNull();
    const [form, action, reason, outcome] = expected;
    expect([notice!.notPublishedYet ? "not-yet" : notice!.severity, notice!.action, notice!.reason.key, notice!.outcome.key]).toEqual([
      form,
      action,
      `catalog.updateApp.${reason}`,
      `catalog.updateApp.${outcome}`,
    ]);
    expect(notice!.title).toBe(form === "not-yet" ? "catalog.updateApp.titleNotYet" : "catalog.updateApp.title");
  });

  it("fills the texts with the versions and counts they name", () => {
    const short = updateNotice({ ...base, health: { ...calm, needsAppUpdate: true, requiredVersion: "0.320.0" }, updater: available("0.315.0") })!;
    expect(short.reason.params).toEqual({ required: "0.320.0", current: "0.309.0" });
    expect(short.outcome.params).toEqual({ version: "0.315.0", required: "0.320.0" });
    const rows = updateNotice({ ...base, blocked: 2, updater: available("0.310.0"), running: null })!;
    expect(rows.reason.params).toEqual({ count: 2 });
    const notYet = updateNotice({ ...base, health: { ...calm, needsAppUpdate: true, requiredVersion: "0.320.0" }, running: null })!;
    expect(notYet.outcome.params).toEqual({ current: "?", required: "0.320.0" });
  });

  it("words a newer catalog that names no version without a stand-in for it", () => {
    const notice = updateNotice({ ...base, health: { ...calm, needsAppUpdate: true, schemaTooNew: true } })!;
    const template = (catalogViewEn.updateApp as Record<string, string>)[notice.outcome.key.replace("catalog.updateApp.", "")]!;
    const text = template.replace(/\{(\w+)\}/g, (_, name: string) => String(notice.outcome.params[name] ?? `{${name}}`));
    expect(text).toBe("You are on the latest release (0.309.0); the version this catalog needs is not out yet. Try again in a few days.");
  });

  it.each([
    [{}, 0, false],
    [{ fetchFailed: true }, 0, true],
    [{ unreadableItems: 1 }, 0, true],
    [{ schemaTooNew: true }, 0, true],
    [{}, 1, true],
  ])("counts %o with %i blocked rows as a condition: %s", (flags, blocked, expected) => {
    expect(noticeCondition({ ...calm, ...flags }, blocked)).toBe(expected);
  });
});

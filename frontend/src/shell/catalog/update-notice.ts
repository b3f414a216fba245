import { compareVersions } from "../../widgets/plugin-manifest";
import type { CatalogHealth } from "../../widgets/catalog-client";

// The notice at the top of the catalog view that explains when the
// application must be updated first, from the catalog's flags, the widget
// rows blocked by their requirements and the updater's state.

export interface NoticeInput {
  health: CatalogHealth;
  // Incompatible widget rows.
  blocked: number;
  // The highest "minAppVersion" among the rows blocked by the application's version.
  blockedRequired: string | null;
  // The updater's status ("available", "error", "checking"; anything else is up to date) and offered version.
  updater: { status: string; version: string };
  running: string | null;
  installing: boolean;
}

export interface NoticeText {
  key: string;
  params: Record<string, string | number>;
}

export interface UpdateNotice {
  severity: "blocked" | "warn";
  notPublishedYet: boolean;
  action: "install" | "download" | null;
  title: string;
  reason: NoticeText;
  outcome: NoticeText;
}

// The condition under which the notice may show; its turning true asks the updater to check.
export function noticeCondition(health: CatalogHealth, blocked: number): boolean {
  return health.needsAppUpdate || health.schemaTooNew || health.fetchFailed || health.unreadableItems > 0 || blocked > 0;
}

export function updateNotice(input: NoticeInput): UpdateNotice | null {
  const { health, blocked, updater } = input;
  const rejected = health.needsAppUpdate || health.schemaTooNew;
  if (!noticeCondition(health, blocked) || updater.status === "checking") return null;
  const action = updater.status === "available" ? "install" : updater.status === "error" ? "download" : null;
  if (action === null && !rejected) return null;
  const notPublishedYet = rejected && action === null;
  const current = input.running ?? "?";
  const required = health.requiredVersion ?? input.blockedRequired;

  let reason: NoticeText;
  if (required !== null) reason = { key: "catalog.updateApp.reasonVersion", params: { required, current } };
  else if (blocked > 0) reason = { key: "catalog.updateApp.reasonItems", params: { count: blocked } };
  else if (health.schemaTooNew) reason = { key: "catalog.updateApp.reasonSchema", params: {} };
  else if (health.unreadableItems > 0) reason = { key: "catalog.updateApp.reasonUnreadable", params: { count: health.unreadableItems } };
  else reason = { key: "catalog.updateApp.reasonFetch", params: {} };

  let outcome: NoticeText;
  if (input.installing) outcome = { key: "catalog.updateApp.installing", params: {} };
  else if (action === "install" && (required === null || compareVersions(updater.version, required) >= 0))
    outcome = { key: "catalog.updateApp.availableVersion", params: { version: updater.version } };
  else if (action === "install") outcome = { key: "catalog.updateApp.availableButShort", params: { version: updater.version, required: required ?? "" } };
  else if (notPublishedYet && required !== null) outcome = { key: "catalog.updateApp.notPublishedYet", params: { current, required } };
  // A catalog of a newer format names no version: the text says it without one.
  else if (notPublishedYet) outcome = { key: "catalog.updateApp.notPublishedYetUnnamed", params: { current } };
  else outcome = { key: "catalog.updateApp.checkError", params: {} };

  return {
    severity: action === "install" && (rejected || blocked > 0) ? "blocked" : "warn",
    notPublishedYet,
    action,
    title: notPublishedYet ? "catalog.updateApp.titleNotYet" : "catalog.updateApp.title",
    reason,
    outcome,
  };
}

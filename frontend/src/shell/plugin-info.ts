import { settings } from "../settings";
import { isKnownPublisher, publisherName, type LocalizedText, type PluginManifest, type PluginOrigin } from "../widgets/plugin-manifest";

// The rows of a plugin's information sheet that tell what it is and where
// it came from.

export interface InfoRow {
  key: string;
  value: string;
  hint?: string;
  warn?: boolean;
  href?: string;
}

type Translate = (key: string, values?: Record<string, string | number>) => string;

const SOURCES: Record<PluginOrigin["channel"], string> = {
  catalog: "widgetInfo.sourceCatalog",
  bundled: "widgetInfo.sourceBundled",
  local: "widgetInfo.sourceLocal",
  unknown: "widgetInfo.sourceUnknown",
};

export function localized(text: LocalizedText | undefined, locale: string): string | undefined {
  if (text === undefined || typeof text === "string") return text;
  return text[locale] !== undefined && text[locale] !== "" ? text[locale] : text.es;
}

export function signatureRow(origin: PluginOrigin, t: Translate): InfoRow {
  const key = "widgetInfo.signature";
  if (origin.channel === "unknown") return { key, value: t("widgetInfo.unknownSignature"), hint: t("widgetInfo.unknownSignatureHint"), warn: true };
  if (origin.signature === null) return { key, value: t("widgetInfo.unsigned"), hint: t("widgetInfo.unsignedHint"), warn: true };
  const value = t("widgetInfo.signedBy", { publisher: publisherName(origin.signature) });
  return isKnownPublisher(origin.signature) ? { key, value } : { key, value, hint: t("widgetInfo.unknownSignerHint"), warn: true };
}

export function sourceRow(origin: PluginOrigin, t: Translate, locale: string): InfoRow {
  const value = t(SOURCES[origin.channel]);
  if (origin.installedAt === null) return { key: "widgetInfo.source", value };
  const date = new Date(origin.installedAt).toLocaleDateString(locale, { year: "numeric", month: "long", day: "numeric" });
  return { key: "widgetInfo.source", value, hint: t("widgetInfo.installedAt", { date }) };
}

// The rows ahead of the ones every widget shows (id, tab, platforms, agent).
export function pluginInfoRows(manifest: PluginManifest, origin: PluginOrigin, t: Translate, locale: string): InfoRow[] {
  const rows: InfoRow[] = [{ key: "widgetInfo.version", value: manifest.version }];
  const description = localized(manifest.description, locale);
  if (description !== undefined && description !== "") rows.push({ key: "widgetInfo.details", value: description });
  rows.push({
    key: "widgetInfo.author",
    value: manifest.author !== undefined ? t("widgetInfo.authorDeclared", { author: manifest.author }) : t("widgetInfo.authorUnknown"),
  });
  if (manifest.homepage !== undefined) rows.push({ key: "widgetInfo.homepage", value: manifest.homepage, href: manifest.homepage });
  rows.push(sourceRow(origin, t, locale), signatureRow(origin, t));
  return rows;
}

// A built-in widget's rows: the application's version, signed by the
// application, made by the application's maker.
export function builtinInfoRows(version: string | null, t: Translate): InfoRow[] {
  return [
    { key: "widgetInfo.version", value: t("widgetInfo.versionApp", { version: version ?? "?" }) },
    { key: "widgetInfo.source", value: t("widgetInfo.sourceBuiltin") },
    { key: "widgetInfo.signature", value: t("widgetInfo.signedByApp") },
    { key: "widgetInfo.author", value: settings.makerName },
  ];
}

import type { Translator } from "../../i18n";
import { errorText } from "../../log";

// The plugin store answers a refusal with a fixed Spanish text; each one it
// shows the user is read here as a key and its values, and worded in the
// interface language. A text none matches is shown as it came.

// A refusal raised in this window, already as a key and its values.
export class Refusal extends Error {
  constructor(
    readonly key: string,
    readonly values: Record<string, string>,
    message: string,
    options?: ErrorOptions,
  ) {
    super(message, options);
  }
}

const REFUSALS: [RegExp, string, string[]][] = [
  [/^firma malformada: ([\s\S]*)$/, "badSignature", ["reason"]],
  [/^la firma no verifica: ([\s\S]*)$/, "signatureFails", ["reason"]],
  [/^pubkey inválida: ([\s\S]*)$/, "badKey", ["reason"]],
  [/^clave de firma de plugins no configurada todavía$/, "keyMissing", []],
  [/^no hay ninguna clave de firma confiable para (\S+)$/, "noKey", ["purpose"]],
  [/^sha256 no coincide \(esperado ([\s\S]*), obtenido ([0-9a-f]{64})\)$/, "digest", ["expected", "actual"]],
  [/^descarga falló: HTTP (\d+) (.*)$/, "http", ["status", "phrase"]],
  [/^URL inválida: ([\s\S]*)$/, "badUrl", ["detail"]],
  [/^el zip no es el widget declarado \(catálogo: (.*), zip: (.*)\)$/, "otherWidget", ["declared", "found"]],
  [/^el zip no es la versión declarada \(catálogo: (.*), zip: (.*)\)$/, "otherVersion", ["declared", "found"]],
  [/^zip inválido: ([\s\S]*)$/, "badZip", ["detail"]],
  [/^manifest\.json inválido: ([\s\S]*)$/, "badManifest", ["detail"]],
  [/^manifest sin `id`$/, "noId", []],
  [/^el zip no tiene manifest\.json en la raíz$/, "zipNoManifest", []],
  [/^la ruta no es una carpeta$/, "notFolder", []],
  [/^la carpeta no tiene manifest\.json$/, "noManifest", []],
  [/^la carpeta contiene la carpeta de plugins: elegí la carpeta del plugin$/, "pluginsFolder", []],
  [/^necesita host API (\S+), este build trae (\S+) — actualizá la app$/, "hostApi", ["required", "current"]],
];

// The signature checker's own reasons.
const REASONS: Record<string, string> = {
  "Invalid encoding in minisign data": "encoding",
  "This signature algorithm is not supported by this implementation": "algorithm",
  "Unexpected signature algorithm": "unexpected",
  "The signature was created with a different key than the one provided": "otherKey",
  "The signature verification failed": "failed",
};

export function refusalText(error: unknown, t: Translator["t"]): string {
  if (error instanceof Refusal) return t(`catalog.refusal.${error.key}`, error.values);
  const text = errorText(error);
  for (const [pattern, key, names] of REFUSALS) {
    const match = pattern.exec(text);
    if (match === null) continue;
    const values: Record<string, string> = Object.fromEntries(names.map((name, index) => [name, match[index + 1] ?? ""]));
    const reason = values.reason;
    if (reason !== undefined && Object.hasOwn(REASONS, reason)) values.reason = t(`catalog.refusal.reason.${REASONS[reason]}`);
    return t(`catalog.refusal.${key}`, values);
  }
  return text;
}

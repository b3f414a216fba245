// The result record the developer tools' engines share: a value, or an
// error that is a text key of the widget's bundle or a platform message.

export type TextValues = Record<string, string | number>;

export interface Location {
  line: number;
  column: number;
}

export type Result<T> = { ok: true; value: T } | { ok: false; error: string; values?: TextValues; at?: Location };

export const ok = <T>(value: T): Result<T> => ({ ok: true, value });
export const fail = <T>(error: string, values?: TextValues, at?: Location): Result<T> => {
  const result: { ok: false; error: string; values?: TextValues; at?: Location } = { ok: false, error };
  if (values) result.values = values;
  if (at) result.at = at;
  return result;
};

export function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

export const utf8 = new TextEncoder();

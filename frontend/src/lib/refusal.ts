// The back end answers a refusal the page words itself as "code" or
// "code (name=value, name=value)", free text last: a value holds ", " where
// no "name=" follows it.
export interface CodedRefusal {
  code: string;
  values: Record<string, string>;
}

export function readRefusal(text: string): CodedRefusal | null {
  const match = /^([a-z][a-z-]*)(?: \(([\s\S]*)\))?$/.exec(text);
  const code = match?.[1];
  if (code === undefined) return null;
  const values: Record<string, string> = {};
  for (const pair of match?.[2] === undefined ? [] : match[2].split(/, (?=[A-Za-z]+=)/)) {
    const equals = pair.indexOf("=");
    if (equals <= 0) return null;
    values[pair.slice(0, equals)] = pair.slice(equals + 1);
  }
  return { code, values };
}

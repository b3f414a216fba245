// Instances of multi-instance widgets: the instance key and the label of an
// instance's own window, which the back end builds from that key.

export interface WidgetInstance {
  id: string;
  instance: string;
}

export const INSTANCE_LABEL_PREFIX = "winst-";

export function instanceKey(id: string, instance: string): string {
  return `${id}.${encodeURIComponent(instance)}`;
}

function isPlainByte(byte: number): boolean {
  return (
    (byte >= 0x30 && byte <= 0x39) || // 0-9
    (byte >= 0x41 && byte <= 0x5a) || // A-Z
    (byte >= 0x61 && byte <= 0x7a) || // a-z
    byte === 0x2d // -
  );
}

// Window labels admit only a few characters: every byte of the key's UTF-8
// form other than letters, digits and "-" becomes "_" and two hex digits.
export function escapeLabelBytes(text: string): string {
  let out = "";
  for (const byte of new TextEncoder().encode(text)) {
    out += isPlainByte(byte) ? String.fromCharCode(byte) : `_${byte.toString(16).toUpperCase().padStart(2, "0")}`;
  }
  return out;
}

export function unescapeLabelBytes(escaped: string): string | null {
  const bytes: number[] = [];
  for (let i = 0; i < escaped.length;) {
    const code = escaped.charCodeAt(i);
    if (code === 0x5f) {
      const hex = escaped.slice(i + 1, i + 3);
      if (!/^[0-9A-F]{2}$/.test(hex)) return null;
      bytes.push(parseInt(hex, 16));
      i += 3;
    } else if (code < 0x80 && isPlainByte(code)) {
      bytes.push(code);
      i += 1;
    } else {
      return null;
    }
  }
  try {
    return new TextDecoder("utf-8", { fatal: true }).decode(new Uint8Array(bytes));
  } catch {
    return null;
  }
}

export function instanceWindowLabel(id: string, instance: string): string {
  return INSTANCE_LABEL_PREFIX + escapeLabelBytes(instanceKey(id, instance));
}

export function parseInstanceKey(key: string): WidgetInstance | null {
  const dot = key.indexOf(".");
  if (dot <= 0 || dot === key.length - 1) return null;
  try {
    return { id: key.slice(0, dot), instance: decodeURIComponent(key.slice(dot + 1)) };
  } catch {
    return null;
  }
}

export function parseInstanceWindowLabel(label: string): WidgetInstance | null {
  if (!label.startsWith(INSTANCE_LABEL_PREFIX)) return null;
  const key = unescapeLabelBytes(label.slice(INSTANCE_LABEL_PREFIX.length));
  return key === null ? null : parseInstanceKey(key);
}

// An X.509 certificate read from PEM or bare Base64 DER with a small DER
// reader of our own. It reports what the certificate says about itself;
// neither its signature nor its chain is checked.

export interface NamePart {
  key: string;
  value: string;
}

export interface CertName {
  text: string;
  parts: NamePart[];
}

export interface DecodedCertificate {
  version: number;
  serial: string;
  subject: CertName;
  issuer: CertName;
  notBeforeMs: number;
  notAfterMs: number;
  signatureAlgorithm: string;
  publicKey: { algorithm: string; bits: number | null; curve?: string };
  altNames: string[];
  keyUsage: string[];
  extendedKeyUsage: string[];
  basicConstraints: { ca: boolean; pathLen: number | null } | null;
  selfSigned: boolean;
  der: Uint8Array;
}

export type CertStatus = "valid" | "expiringSoon" | "expired" | "notYet";

export type CertResult = { ok: true; value: DecodedCertificate } | { ok: false; error: string };

const MAX_DEPTH = 32;
const MAX_TAG = 16_777_215;

export interface DerNode {
  cls: number;
  constructed: boolean;
  tag: number;
  start: number;
  contentStart: number;
  end: number;
  children: DerNode[];
}

class Malformed extends Error {}
class NotCertificate extends Error {}

function readHeader(bytes: Uint8Array, at: number, limit: number): DerNode {
  const start = at;
  if (at >= limit) throw new Malformed("truncated");
  const first = bytes[at++]!;
  let tag = first & 0x1f;
  if (tag === 0x1f) {
    tag = 0;
    for (;;) {
      if (at >= limit) throw new Malformed("truncated tag");
      const byte = bytes[at++]!;
      tag = tag * 128 + (byte & 0x7f);
      if (tag > MAX_TAG) throw new Malformed("tag too large");
      if ((byte & 0x80) === 0) break;
    }
  }
  if (at >= limit) throw new Malformed("truncated length");
  let length = bytes[at++]!;
  if (length === 0x80) throw new Malformed("indefinite length");
  if (length > 0x80) {
    const count = length & 0x7f;
    if (count > 4) throw new Malformed("length too long");
    length = 0;
    for (let i = 0; i < count; i++) {
      if (at >= limit) throw new Malformed("truncated length");
      length = length * 256 + bytes[at++]!;
    }
  }
  const end = at + length;
  if (end > limit) throw new Malformed("element runs past its parent");
  return { cls: first >> 6, constructed: (first & 0x20) !== 0, tag, start, contentStart: at, end, children: [] };
}

// Reads the elements between `from` and `to`, and the contents of the constructed ones.
export function readDer(bytes: Uint8Array, from = 0, to = bytes.length, depth = 0): DerNode[] {
  if (depth > MAX_DEPTH) throw new Malformed("nested too deep");
  const nodes: DerNode[] = [];
  let at = from;
  while (at < to) {
    const node = readHeader(bytes, at, to);
    if (node.end <= at) throw new Malformed("no progress");
    if (node.constructed) node.children = readDer(bytes, node.contentStart, node.end, depth + 1);
    nodes.push(node);
    at = node.end;
  }
  return nodes;
}

const content = (bytes: Uint8Array, node: DerNode) => bytes.subarray(node.contentStart, node.end);
const isUniversal = (node: DerNode | undefined, tag: number): node is DerNode => node !== undefined && node.cls === 0 && node.tag === tag;
const isContext = (node: DerNode | undefined, tag: number): node is DerNode => node !== undefined && node.cls === 2 && node.tag === tag;

const SEQUENCE = 16;
const INTEGER = 2;
const BIT_STRING = 3;
const OCTET_STRING = 4;
const OID = 6;
const BOOLEAN = 1;

export function oidText(bytes: Uint8Array): string {
  const arcs: number[] = [];
  let value = 0;
  for (const byte of bytes) {
    value = value * 128 + (byte & 0x7f);
    if ((byte & 0x80) === 0) {
      arcs.push(value);
      value = 0;
    }
  }
  if (arcs.length === 0) return "";
  const first = arcs[0]!;
  const head = first < 80 ? [Math.floor(first / 40), first % 40] : [2, first - 80];
  return [...head, ...arcs.slice(1)].join(".");
}

const NAME_KEYS: Record<string, string> = {
  "2.5.4.3": "CN",
  "2.5.4.6": "C",
  "2.5.4.7": "L",
  "2.5.4.8": "ST",
  "2.5.4.10": "O",
  "2.5.4.11": "OU",
  "2.5.4.4": "SN",
  "2.5.4.42": "GN",
  "2.5.4.5": "serialNumber",
  "0.9.2342.19200300.100.1.25": "DC",
  "1.2.840.113549.1.9.1": "emailAddress",
};

const SIGNATURES: Record<string, string> = {
  "1.2.840.113549.1.1.5": "sha1WithRSAEncryption",
  "1.2.840.113549.1.1.11": "sha256WithRSAEncryption",
  "1.2.840.113549.1.1.12": "sha384WithRSAEncryption",
  "1.2.840.113549.1.1.13": "sha512WithRSAEncryption",
  "1.2.840.113549.1.1.10": "RSASSA-PSS",
  "1.2.840.10045.4.3.2": "ecdsa-with-SHA256",
  "1.2.840.10045.4.3.3": "ecdsa-with-SHA384",
  "1.2.840.10045.4.3.4": "ecdsa-with-SHA512",
  "1.3.101.112": "Ed25519",
  "1.3.101.113": "Ed448",
};

const KEY_ALGORITHMS: Record<string, string> = {
  "1.2.840.113549.1.1.1": "RSA",
  "1.2.840.10045.2.1": "EC",
  "1.3.101.112": "Ed25519",
  "1.3.101.113": "Ed448",
};

const CURVES: Record<string, [string, number]> = {
  "1.2.840.10045.3.1.7": ["prime256v1", 256],
  "1.3.132.0.34": ["secp384r1", 384],
  "1.3.132.0.35": ["secp521r1", 521],
  "1.3.132.0.10": ["secp256k1", 256],
};

const KEY_USAGES = [
  "digitalSignature",
  "nonRepudiation",
  "keyEncipherment",
  "dataEncipherment",
  "keyAgreement",
  "keyCertSign",
  "cRLSign",
  "encipherOnly",
  "decipherOnly",
];

const EXTENDED_USAGES: Record<string, string> = {
  "1.3.6.1.5.5.7.3.1": "serverAuth",
  "1.3.6.1.5.5.7.3.2": "clientAuth",
  "1.3.6.1.5.5.7.3.3": "codeSigning",
  "1.3.6.1.5.5.7.3.4": "emailProtection",
  "1.3.6.1.5.5.7.3.8": "timeStamping",
  "1.3.6.1.5.5.7.3.9": "OCSPSigning",
};

const decoder = new TextDecoder("utf-8");

function readName(bytes: Uint8Array, node: DerNode): CertName {
  const parts: NamePart[] = [];
  for (const set of node.children) {
    for (const attribute of set.children) {
      const [type, value] = attribute.children;
      if (!isUniversal(type, OID) || value === undefined) continue;
      const oid = oidText(content(bytes, type));
      const text = decoder
        .decode(content(bytes, value))
        .replace(/[^\P{Cc}\u0080-\u009f]/gu, " ")
        .trim();
      parts.push({ key: NAME_KEYS[oid] ?? oid, value: text });
    }
  }
  return { text: parts.map((part) => `${part.key}=${part.value}`).join(", "), parts };
}

function readTime(bytes: Uint8Array, node: DerNode | undefined): number {
  if (node === undefined || node.cls !== 0) throw new NotCertificate("time");
  const text = String.fromCharCode(...content(bytes, node));
  let parts: RegExpExecArray | null = null;
  let year = 0;
  if (node.tag === 23) {
    parts = /^(\d{2})(\d{2})(\d{2})(\d{2})(\d{2})(\d{2})?Z?$/.exec(text);
    if (parts) year = Number(parts[1]) < 50 ? 2000 + Number(parts[1]) : 1900 + Number(parts[1]);
  } else if (node.tag === 24) {
    parts = /^(\d{4})(\d{2})(\d{2})(\d{2})(\d{2})(\d{2})?(?:\.\d+)?Z?$/.exec(text);
    if (parts) year = Number(parts[1]);
  }
  if (!parts) throw new NotCertificate("time");
  return Date.UTC(year, Number(parts[2]) - 1, Number(parts[3]), Number(parts[4]), Number(parts[5]), Number(parts[6] ?? 0));
}

function algorithmOid(bytes: Uint8Array, node: DerNode | undefined): string {
  const oid = node?.children[0];
  if (!isUniversal(node, SEQUENCE) || !isUniversal(oid, OID)) throw new NotCertificate("algorithm");
  return oidText(content(bytes, oid));
}

function readPublicKey(bytes: Uint8Array, spki: DerNode): DecodedCertificate["publicKey"] {
  const oid = algorithmOid(bytes, spki.children[0]);
  const key = spki.children[1];
  const algorithm = KEY_ALGORITHMS[oid] ?? oid;
  if (algorithm === "EC") {
    const parameter = spki.children[0]!.children[1];
    const curveOid = isUniversal(parameter, OID) ? oidText(content(bytes, parameter)) : "";
    const known = CURVES[curveOid];
    return known ? { algorithm, bits: known[1], curve: known[0] } : { algorithm, bits: null, curve: curveOid };
  }
  if (!isUniversal(key, BIT_STRING)) return { algorithm, bits: null };
  if (algorithm === "RSA") {
    try {
      const [sequence] = readDer(bytes, key.contentStart + 1, key.end);
      const modulus = sequence?.children[0];
      if (!isUniversal(modulus, INTEGER)) return { algorithm, bits: null };
      const raw = content(bytes, modulus);
      let first = 0;
      while (first < raw.length && raw[first] === 0) first++;
      if (first >= raw.length) return { algorithm, bits: null };
      return { algorithm, bits: (raw.length - first - 1) * 8 + (32 - Math.clz32(raw[first]!)) };
    } catch {
      return { algorithm, bits: null };
    }
  }
  return { algorithm, bits: (key.end - key.contentStart - 1) * 8 };
}

function ipText(raw: Uint8Array): string {
  if (raw.length === 4) return [...raw].join(".");
  if (raw.length === 16) {
    const groups: string[] = [];
    for (let i = 0; i < 16; i += 2) groups.push(((raw[i]! << 8) | raw[i + 1]!).toString(16));
    return groups.join(":");
  }
  return [...raw].map((byte) => byte.toString(16).padStart(2, "0")).join("");
}

interface Extensions {
  altNames: string[];
  keyUsage: string[];
  extendedKeyUsage: string[];
  basicConstraints: { ca: boolean; pathLen: number | null } | null;
}

function readExtensions(bytes: Uint8Array, wrapper: DerNode | undefined): Extensions {
  const found: Extensions = { altNames: [], keyUsage: [], extendedKeyUsage: [], basicConstraints: null };
  const list = wrapper?.children[0];
  if (!isUniversal(list, SEQUENCE)) return found;
  for (const extension of list.children) {
    try {
      const oid = extension.children[0];
      const value = extension.children[extension.children.length - 1];
      if (!isUniversal(oid, OID) || !isUniversal(value, OCTET_STRING)) continue;
      const [inner] = readDer(bytes, value.contentStart, value.end);
      if (inner === undefined) continue;
      switch (oidText(content(bytes, oid))) {
        case "2.5.29.17":
          for (const name of inner.children) {
            const raw = content(bytes, name);
            if (name.cls !== 2) continue;
            if (name.tag === 1) found.altNames.push(`email:${decoder.decode(raw)}`);
            else if (name.tag === 2) found.altNames.push(`DNS:${decoder.decode(raw)}`);
            else if (name.tag === 6) found.altNames.push(`URI:${decoder.decode(raw)}`);
            else if (name.tag === 7) found.altNames.push(`IP:${ipText(raw)}`);
          }
          break;
        case "2.5.29.15": {
          if (!isUniversal(inner, BIT_STRING)) break;
          const raw = content(bytes, inner).subarray(1);
          KEY_USAGES.forEach((name, bit) => {
            if (((raw[bit >> 3] ?? 0) & (0x80 >> (bit & 7))) !== 0) found.keyUsage.push(name);
          });
          break;
        }
        case "2.5.29.37":
          for (const usage of inner.children) {
            if (!isUniversal(usage, OID)) continue;
            const text = oidText(content(bytes, usage));
            found.extendedKeyUsage.push(EXTENDED_USAGES[text] ?? text);
          }
          break;
        case "2.5.29.19": {
          const [first] = inner.children;
          const ca = isUniversal(first, BOOLEAN) && content(bytes, first).some((byte) => byte !== 0);
          const integer = inner.children.find((child) => isUniversal(child, INTEGER));
          let pathLen: number | null = null;
          if (integer) pathLen = content(bytes, integer).reduce((acc, byte) => acc * 256 + byte, 0);
          found.basicConstraints = { ca, pathLen };
          break;
        }
      }
    } catch {
      // A broken extension is left out; the rest still count.
    }
  }
  return found;
}

const PEM_BLOCK = /-----BEGIN CERTIFICATE-----([\s\S]*?)-----END CERTIFICATE-----/;

export function countPemBlocks(text: string): number {
  return text.split("-----BEGIN CERTIFICATE-----").length - 1;
}

function extractDer(text: string): Uint8Array | null {
  const trimmed = text.trim();
  const block = PEM_BLOCK.exec(trimmed);
  const body = (block ? block[1]! : trimmed).replace(/\s+/g, "");
  if (body === "" || !/^[A-Za-z0-9+/]+={0,2}$/.test(body)) return null;
  let binary: string;
  try {
    binary = atob(body);
  } catch {
    return null;
  }
  const der = Uint8Array.from(binary, (c) => c.charCodeAt(0));
  if (!block && (der.length < 64 || der[0] !== 0x30)) return null;
  return der;
}

function readCertificate(der: Uint8Array): DecodedCertificate {
  const [root] = readDer(der);
  if (!isUniversal(root, SEQUENCE) || root.children.length < 2) throw new NotCertificate("root");
  const tbs = root.children[0];
  if (!isUniversal(tbs, SEQUENCE)) throw new NotCertificate("tbs");
  const fields = [...tbs.children];
  let version = 1;
  if (isContext(fields[0], 0)) {
    const inner = fields.shift()!.children[0];
    if (!isUniversal(inner, INTEGER) || inner.end === inner.contentStart) throw new NotCertificate("version");
    version = der[inner.end - 1]! + 1;
  }
  const [serial, signature, issuer, validity, subject, spki] = fields;
  if (!isUniversal(serial, INTEGER) || !isUniversal(issuer, SEQUENCE) || !isUniversal(validity, SEQUENCE)) throw new NotCertificate("fields");
  if (!isUniversal(subject, SEQUENCE) || !isUniversal(spki, SEQUENCE)) throw new NotCertificate("fields");
  const signatureOid = algorithmOid(der, signature);
  let serialHex = [...content(der, serial)].map((byte) => byte.toString(16).padStart(2, "0")).join("");
  if (serialHex.startsWith("00")) serialHex = serialHex.slice(2);
  const subjectName = readName(der, subject);
  const issuerName = readName(der, issuer);
  return {
    version,
    serial: serialHex.toUpperCase(),
    subject: subjectName,
    issuer: issuerName,
    notBeforeMs: readTime(der, validity.children[0]),
    notAfterMs: readTime(der, validity.children[1]),
    signatureAlgorithm: SIGNATURES[signatureOid] ?? signatureOid,
    publicKey: readPublicKey(der, spki),
    ...readExtensions(
      der,
      fields.slice(6).find((field) => isContext(field, 3)),
    ),
    selfSigned: subjectName.text !== "" && subjectName.text === issuerName.text,
    der: der.subarray(root.start, root.end),
  };
}

export function decodeCertificate(text: string): CertResult {
  const der = extractDer(text);
  if (der === null) return { ok: false, error: "devtools.errors.cert.notPem" };
  try {
    return { ok: true, value: readCertificate(der) };
  } catch (error) {
    if (error instanceof Malformed) return { ok: false, error: "devtools.errors.cert.malformed" };
    if (error instanceof NotCertificate) return { ok: false, error: "devtools.errors.cert.notCert" };
    return { ok: false, error: "devtools.errors.cert.malformed" };
  }
}

export async function certFingerprint(der: Uint8Array): Promise<string> {
  const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", new Uint8Array(der)));
  return [...digest].map((byte) => byte.toString(16).padStart(2, "0").toUpperCase()).join(":");
}

export function daysUntil(ms: number, nowMs: number): number {
  return Math.floor((ms - nowMs) / 86_400_000);
}

export function certStatus(cert: Pick<DecodedCertificate, "notBeforeMs" | "notAfterMs">, nowMs: number): CertStatus {
  if (nowMs < cert.notBeforeMs) return "notYet";
  if (nowMs > cert.notAfterMs) return "expired";
  return daysUntil(cert.notAfterMs, nowMs) <= 30 ? "expiringSoon" : "valid";
}

/// <reference types="node" />
import { X509Certificate } from "node:crypto";
import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { certFingerprint, certStatus, countPemBlocks, daysUntil, decodeCertificate, readDer, type DecodedCertificate } from "./cert";

const fixture = (name: string) => readFileSync(new URL(`./fixtures/${name}.pem`, import.meta.url), "utf8");
const decoded = (text: string): DecodedCertificate => {
  const result = decodeCertificate(text);
  if (!result.ok) throw new Error(result.error);
  return result.value;
};

describe("decodeCertificate against node's reader", () => {
  it.each(["rsa", "ec", "ed"])("%s: names, dates, serial and fingerprint agree", async (name) => {
    const pem = fixture(name);
    const oracle = new X509Certificate(pem);
    const cert = decoded(pem);
    expect(cert.version).toBe(3);
    expect(cert.serial).toBe(oracle.serialNumber.replace(/^00/, "").toUpperCase());
    expect(cert.subject.parts.map((part) => `${part.key}=${part.value}`)).toEqual(oracle.subject.split("\n"));
    expect(cert.notBeforeMs).toBe(Date.parse(oracle.validFrom));
    expect(cert.notAfterMs).toBe(Date.parse(oracle.validTo));
    expect(cert.selfSigned).toBe(true);
    expect(await certFingerprint(cert.der)).toBe(oracle.fingerprint256);
  });

  it("reads the RSA certificate's key and extensions", () => {
    expect(decoded(fixture("rsa"))).toMatchObject({
      subject: { text: "C=AR, O=Trovane Test, CN=example.test" },
      signatureAlgorithm: "sha256WithRSAEncryption",
      publicKey: { algorithm: "RSA", bits: 2048 },
      altNames: ["DNS:example.test", "DNS:www.example.test", "IP:127.0.0.1", "IP:0:0:0:0:0:0:0:1", "email:ops@example.test"],
      keyUsage: ["digitalSignature", "keyEncipherment"],
      extendedKeyUsage: ["serverAuth", "clientAuth"],
      basicConstraints: { ca: true, pathLen: 0 },
    });
  });

  it.each([
    ["ec", { algorithm: "EC", bits: 256, curve: "prime256v1" }, "ecdsa-with-SHA256"],
    ["ed", { algorithm: "Ed25519", bits: 256 }, "Ed25519"],
  ])("reads the %s key", (name, publicKey, signatureAlgorithm) => {
    expect(decoded(fixture(name))).toMatchObject({ publicKey, signatureAlgorithm, altNames: [] });
  });

  it("reads bare Base64 DER and the first of a chain", () => {
    const rsa = fixture("rsa");
    const body = rsa.replace(/-----[^-]+-----/g, "").replace(/\s+/g, "");
    expect(decoded(body).serial).toBe(decoded(rsa).serial);
    const chain = [fixture("ec"), rsa, fixture("ed")].join("\n");
    expect(countPemBlocks(chain)).toBe(3);
    expect(decoded(chain).subject.text).toBe("CN=no-san.test");
  });
});

describe("decodeCertificate refusals", () => {
  const der = (bytes: number[]) => Buffer.from(bytes).toString("base64");
  const pem = (bytes: number[]) => `-----BEGIN CERTIFICATE-----\n${der(bytes)}\n-----END CERTIFICATE-----`;
  it.each([
    ["", "devtools.errors.cert.notPem"],
    ["not base64 at all!", "devtools.errors.cert.notPem"],
    [der([0x30, ...new Array(62).fill(0)]), "devtools.errors.cert.notPem"],
    [der([0x31, ...new Array(70).fill(0)]), "devtools.errors.cert.notPem"],
    [pem([0x30, 0x80, 0x00, 0x00]), "devtools.errors.cert.malformed"],
    [pem([0x30, 0x85, 1, 0, 0, 0, 0]), "devtools.errors.cert.malformed"],
    [pem([0x30, 0x05, 0x02, 0x01]), "devtools.errors.cert.malformed"],
    [pem([0x1f, 0xff, 0xff, 0xff, 0x7f, 0x00]), "devtools.errors.cert.malformed"],
    [pem([...new Array(40).fill(0x30).flatMap((b, i) => [b, 2 * (40 - i - 1)])]), "devtools.errors.cert.malformed"],
    [pem([0x30, 0x03, 0x02, 0x01, 0x05]), "devtools.errors.cert.notCert"],
    [pem([0x30, 0x06, 0x30, 0x00, 0x30, 0x00, 0x05, 0x00]), "devtools.errors.cert.notCert"],
  ])("%j", (text, error) => {
    expect(decodeCertificate(text)).toEqual({ ok: false, error });
  });

  it("a tag number in the high form beyond the limit is refused", () => {
    expect(() => readDer(Uint8Array.from([0x1f, 0x88, 0x80, 0x80, 0x00, 0x00]))).toThrow();
    expect(readDer(Uint8Array.from([0x1f, 0x81, 0x00, 0x00]))[0]).toMatchObject({ tag: 128 });
  });
});

describe("certStatus", () => {
  const day = 86_400_000;
  const cert = { notBeforeMs: 100 * day, notAfterMs: 200 * day };
  it.each([
    [99 * day, "notYet", 101],
    [100 * day, "valid", 100],
    [169 * day, "valid", 31],
    [170 * day, "expiringSoon", 30],
    [190 * day, "expiringSoon", 10],
    [200 * day + 1, "expired", -1],
    [203.5 * day, "expired", -4],
  ])("at %s", (now, status, days) => {
    expect(certStatus(cert, now)).toBe(status);
    expect(daysUntil(cert.notAfterMs, now)).toBe(days);
  });
});

// @vitest-environment jsdom
import { createHmac } from "node:crypto";
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";

// The tab in English, with the widget's own texts.
vi.mock("../../i18n", async () => {
  const i18n = await vi.importActual<typeof import("../../i18n")>("../../i18n");
  const { texts } = await import("./texts");
  i18n.register("devtools", texts);
  const translator = i18n.createTranslator("en", false);
  return { ...i18n, useI18n: () => ({ ...translator, locale: "en" }) };
});

const { JwtTab } = await import("./JwtTab");
(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const b64url = (value: unknown) => Buffer.from(JSON.stringify(value)).toString("base64url");
const token = (alg: string) => {
  const input = `${b64url({ alg, typ: "JWT" })}.${b64url({ sub: "42" })}`;
  return `${input}.${createHmac("sha256", "k").update(input).digest("base64url")}`;
};

async function fill(field: HTMLTextAreaElement, text: string) {
  const setter = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!;
  await act(async () => {
    setter.call(field, text);
    field.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

describe("the JWT tab's verdict on a key it cannot read", () => {
  let root: Root;
  afterEach(async () => {
    await act(async () => root.unmount());
    vi.restoreAllMocks();
  });

  // The engine's own message, when it gives one, else what the tab knows of the key.
  const PEM = "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----";
  it.each([
    [
      "a PEM the engine refuses without a word",
      "RS256",
      PEM,
      new DOMException("", "DataError"),
      "Couldn't read the key: it is neither a PEM public key (SubjectPublicKeyInfo) nor a JWK",
    ],
    [
      "a JWK the engine refuses without a word",
      "ES256",
      '{"kty":"EC"}',
      new DOMException("", "DataError"),
      "Couldn't read the key: it starts with “{” but is not a valid JWK",
    ],
    [
      "a key of another algorithm",
      "PS256",
      PEM,
      new DOMException("", "InvalidAccessError"),
      "Couldn't read the key: it is a different kind of key than PS256 needs",
    ],
    ["a refusal that says why", "RS256", PEM, new DOMException("Invalid keyData", "DataError"), "Couldn't read the key: Invalid keyData"],
  ])("%s", async (_case, alg, key, refusal, verdict) => {
    vi.spyOn(crypto.subtle, "importKey").mockRejectedValue(refusal);
    document.body.innerHTML = "<div id=root></div>";
    root = createRoot(document.getElementById("root")!);
    await act(async () => root.render(<JwtTab />));
    const [tokenField, keyField] = [...document.querySelectorAll("textarea")].filter((field) => !field.readOnly);
    await fill(tokenField!, token(alg));
    await fill(keyField!, key);
    await vi.waitFor(() => expect(document.querySelector("[data-verdict]")?.textContent).toBe(verdict));
  });
});

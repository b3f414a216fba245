import type { CurlTarget } from "./curl";
import type { EncodeMode } from "./encode";
import type { IdKind } from "./ids";
import type { SvgEncoding, SvgOutput } from "./svg";

// The tools of the panel and the inputs each keeps while its tab is shown.
// None of it is stored: JWT keys, cURL commands and hashed passwords are
// often secrets.

export const TAB_IDS = ["json", "base64", "hash", "ids", "encode", "regex", "jwt", "time", "curl", "svg", "cert"] as const;
export type TabId = (typeof TAB_IDS)[number];

export const TAB_LABELS: Record<TabId, string> = {
  json: "JSON",
  base64: "Base64",
  hash: "Hash",
  ids: "ID",
  encode: "Encode",
  regex: "Regex",
  jwt: "JWT",
  time: "Time",
  curl: "cURL",
  svg: "SVG",
  cert: "SSL",
};

export interface DevtoolsInputs {
  json: string;
  indent: "2" | "4" | "tab";
  base64: string;
  base64Mode: "encode" | "decode" | null;
  hash: string;
  idKind: IdKind | "inspect";
  idCount: number;
  inspect: string;
  encode: string;
  encodeMode: EncodeMode;
  encodeDirection: "encode" | "decode" | null;
  regexPattern: string;
  regexFlags: string;
  regexText: string;
  regexReplace: boolean;
  regexReplacement: string;
  epoch: string;
  dateLocal: string;
  curlTarget: CurlTarget;
  svg: string;
  svgOutput: SvgOutput;
  svgEncoding: SvgEncoding;
  cert: string;
}

export const DEFAULT_INPUTS: DevtoolsInputs = {
  json: "",
  indent: "2",
  base64: "",
  base64Mode: null,
  hash: "",
  idKind: "uuidv4",
  idCount: 1,
  inspect: "",
  encode: "",
  encodeMode: "urlComponent",
  encodeDirection: null,
  regexPattern: "",
  regexFlags: "",
  regexText: "",
  regexReplace: false,
  regexReplacement: "",
  epoch: "",
  dateLocal: "",
  curlTarget: "fetch",
  svg: "",
  svgOutput: "dataUri",
  svgEncoding: "url",
  cert: "",
};

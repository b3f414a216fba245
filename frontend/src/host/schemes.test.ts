import { describe, expect, it } from "vitest";
import { schemeCookies } from "./schemes";

describe("schemeCookies", () => {
  it.each([
    { label: "main", name: "trovane-token-main" },
    { label: "float-countdown:1", name: "trovane-token-float-countdown_3a1" },
    { label: "winst-metrics~a b", name: "trovane-token-winst-metrics_7ea_20b" },
  ])("names the cookie of $label by the window", ({ label, name }) => {
    expect(schemeCookies(label, "abc123")).toEqual([`${name}=abc123; Path=/asset/; SameSite=Strict`, `${name}=abc123; Path=/plugin/; SameSite=Strict`]);
  });
});

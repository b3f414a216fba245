import { describe, expect, it } from "vitest";
import { cellOf, deltaText, movedOrder, parseMetricsFeed, shownColumns, shownRows, sparkPoints, type MetricsGroup } from "./model";

const column = (type?: string) => ({ key: "v", label: "V", ...(type ? { type } : {}) });

describe("the metrics feed", () => {
  it.each([
    ["{", { code: "invalidJson" }],
    ["[]", { code: "notObject" }],
    ['{"groups":[]}', { code: "missingUpdatedAt" }],
    ['{"updatedAt":" "}', { code: "missingUpdatedAt" }],
    ['{"updatedAt":"x"}', { code: "missingGroups" }],
    ['{"updatedAt":"x","groups":[1]}', { code: "groupNotObject", values: { index: 0 } }],
    ['{"updatedAt":"x","groups":[{"columns":[]}]}', { code: "groupNoName", values: { index: 0 } }],
    ['{"updatedAt":"x","groups":[{"name":"Ventas","columns":[]}]}', { code: "groupNoColumns", values: { name: "Ventas" } }],
    ['{"updatedAt":"x","groups":[{"name":"V","columns":[{"label":"a"}]}]}', { code: "columnNoKey", values: { name: "V" } }],
  ])("%s fails with %j", (text, error) => expect(parseMetricsFeed(text)).toEqual({ error }));

  it("keeps object rows and defaults labels to keys", () => {
    const parsed = parseMetricsFeed('{"updatedAt":"2025-01-01","groups":[{"name":"G","columns":[{"key":"a"}],"rows":[{"a":1},2,null]}]}');
    expect(parsed).toEqual({ feed: { version: 1, updatedAt: "2025-01-01", groups: [{ name: "G", columns: [{ key: "a", label: "a" }], rows: [{ a: 1 }] }] } });
  });

  it.each([
    [1234567, undefined, "1.2M"],
    [999, undefined, "999"],
    [0.125, "percent", "13%"],
    [3725, "duration", "1h 2m"],
    [65, "duration", "1m 5s"],
    [7, "duration", "7s"],
    [1234.5, "currency", "$1,235"],
    [Infinity, undefined, "—"],
    [{ value: 12, unit: "kg" }, undefined, "12 kg"],
    [{ value: "ok", unit: "x" }, undefined, "ok x"],
    [{ display: "shown", value: 1 }, undefined, "shown"],
    [null, undefined, ""],
    ["text", undefined, "text"],
  ])("cell %j of type %s shows %j", (value, type, text) => expect(cellOf({ v: value }, column(type), "en").text).toBe(text));

  it.each([
    [0.12, { up: true, text: "+12%" }],
    [-0.034, { up: false, text: "-3%" }],
    [0, { up: true, text: "+0%" }],
  ])("delta %d", (delta, shown) => expect(deltaText(delta)).toEqual(shown));

  it("draws sparklines in a 44 by 14 box", () => {
    expect(sparkPoints([0, 10, 5])).toBe("0.0,14.0 22.0,0.0 44.0,7.0");
    expect(sparkPoints([3, 3])).toBe("0.0,14.0 44.0,14.0");
  });

  const group: MetricsGroup = {
    name: "G",
    columns: [
      { key: "city", label: "City" },
      { key: "n", label: "N", type: "number" },
      { key: "m", label: "M" },
    ],
    rows: [
      { id: "r1", city: "São Paulo", n: 1 },
      { id: "r2", city: "Lima", n: 2 },
      { city: "Sao Carlos", n: 3 },
    ],
  };
  const settings = { hiddenColumns: ["G::m"], columnLabels: {}, columnOrder: { G: ["n", "gone"] } };

  it("orders saved columns first and hides unless nothing would remain", () => {
    expect(shownColumns(group, settings, false).map((c) => c.key)).toEqual(["n", "city"]);
    expect(shownColumns(group, settings, true).map((c) => c.key)).toEqual(["n", "city", "m"]);
    expect(shownColumns(group, { ...settings, hiddenColumns: ["G::m", "G::n", "G::city"] }, false)).toHaveLength(3);
  });

  it("filters without accents or case and puts favourites first", () => {
    expect(shownRows(group, " sao ", [], "en").map((row) => row.city)).toEqual(["São Paulo", "Sao Carlos"]);
    expect(shownRows(group, "", ["r2"], "en").map((row) => row.city)).toEqual(["Lima", "São Paulo", "Sao Carlos"]);
  });

  it.each([
    [["a", "b", "c"], "a", "c", ["b", "c", "a"]],
    [["a", "b", "c"], "c", "a", ["c", "a", "b"]],
    [["a", "b", "c"], "b", "b", ["a", "b", "c"]],
  ])("moving in %j %s onto %s", (order, from, to, moved) => expect(movedOrder(order, from, to)).toEqual(moved));
});

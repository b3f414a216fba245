import { beforeEach, describe, expect, it, vi } from "vitest";
import { DEFAULT_DATA, addRequest, type ApiToolData } from "./model";

const { state } = vi.hoisted(() => ({ state: { data: null as unknown as ApiToolData } }));

vi.mock("./store", () => ({
  loadApiTool: () => Promise.resolve(state.data),
  mutateApiTool: (change: (data: ApiToolData) => ApiToolData) => ((state.data = change(state.data)), Promise.resolve()),
}));
vi.mock("../../lib/clock", () => ({ now: () => 1000 }));

const { makeApiToolActions } = await import("./actions");
let ids = 0;
const actions = makeApiToolActions({ newId: () => `id-${++ids}` });
const call = (name: string, input: Record<string, unknown>) => actions.find((action) => action.name === name)!.handler(input);

const SECRET_REQUEST = {
  title: "",
  method: "POST",
  url: "https://api.test/v1?api_key=live-key-1&page=2",
  headers: [
    { name: "Authorization", value: "Bearer live-token-1" },
    { name: "Accept", value: "*/*" },
  ],
  body: '{"password":"hunter2"}',
  category: "Prod",
};

beforeEach(() => {
  ids = 0;
  state.data = addRequest(addRequest(DEFAULT_DATA, SECRET_REQUEST, "a", 1), { ...SECRET_REQUEST, title: "Other", url: "https://other.test/" }, "b", 2);
});

describe("the API tool's agent actions", () => {
  it("never answer a saved secret", async () => {
    const answers = [await call("apitool_list", {}), await call("apitool_curl", { request: "a" })];
    const text = JSON.stringify(answers);
    for (const secret of ["live-key-1", "live-token-1", "hunter2"]) expect(text).not.toContain(secret);
    expect(answers[0]).toMatchObject({ requests: [{}, { url: "https://api.test/v1?api_key={{API_KEY}}&page=2", headerNames: ["Authorization", "Accept"] }] });
  });

  it.each([0, -1, "many"])("refuses the limit %j", async (limit) => {
    await expect(call("apitool_list", { limit })).rejects.toThrow("limit must be a positive number.");
  });

  it("lists up to a fractional limit and says it cut", async () => {
    expect(await call("apitool_list", { limit: 1.5 })).toMatchObject({ total: 2, truncated: true, requests: [{ id: "b" }] });
    expect(await call("apitool_list", { query: " OTHER " })).toMatchObject({ total: 1, truncated: false });
  });

  it("finds one request or says which match", async () => {
    await expect(call("apitool_curl", { request: "nothing" })).rejects.toThrow('No saved request matches "nothing".');
    await expect(call("apitool_curl", { request: "test" })).rejects.toThrow('"test" matches 2 requests: Other (b), POST api.test (a). Use the id.');
    expect(await call("apitool_curl", { request: "other" })).toMatchObject({ title: "Other", vars: [] });
  });

  it("imports a curl command with its secrets as variables", async () => {
    const answer = await call("apitool_import_curl", { curl: "curl -H 'Authorization: Bearer abc' 'https://x.test/?token=t1'", category: " New " });
    expect(answer).toEqual({
      id: "id-1",
      title: "GET x.test",
      method: "GET",
      url: "https://x.test/?token={{TOKEN}}",
      vars: ["TOKEN"],
      templated: ["Authorization", "?token"],
      warnings: [],
      undo: "Ctrl+Z (Cmd+Z on Mac) on the widget undoes this.",
    });
    expect(state.data.requests[0]).toMatchObject({ id: "id-1", category: "New" });
    expect(state.data.categories).toContain("New");
    await expect(call("apitool_import_curl", { curl: "curl -X PURGE https://x.test" })).rejects.toThrow(
      "Method PURGE is not one this widget can store (GET, POST, PUT, PATCH, DELETE, HEAD, OPTIONS).",
    );
  });
});

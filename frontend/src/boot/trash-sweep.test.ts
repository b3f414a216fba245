import { expect, it } from "vitest";
import { trashedStoreName } from "../lib/profile-trash";

// The sweep at start over a back end in memory: what an interrupted removal
// left in the profile's folder goes, the rest stays.

const { backEnd, routeHostHere } = await import("../shell/whole-popover.test-support");
routeHostHere();
const { sweepInstanceTrashNow } = await import("./main-services");

it("deletes the trashed stores older than the grace of the active profile's folder", async () => {
  const now = 1_000_000_000;
  const old = trashedStoreName("notes", "Ideas", now - 40_000);
  const fresh = trashedStoreName("notes", "Drafts", now - 10_000);
  backEnd.answers.set("plugin:path|resolve_directory", () => "/data/app");
  backEnd.answers.set("list_folder", (args) => ({
    folder: args.path,
    entries: [`${old}.json`, `${fresh}.json`, "layout.json"].map((name) => ({
      path: `${String(args.path)}/${name}`,
      name,
      size: 2,
      extension: "json",
      modifiedMs: 0,
    })),
    total: 3,
    truncated: false,
  }));
  await sweepInstanceTrashNow(undefined, now);
  expect(backEnd.callsOf("list_folder").map((call) => call.args)).toEqual([{ path: "/data/app/config", extensions: ["json"], limit: 500 }]);
  expect(backEnd.callsOf("delete_config_file").map((call) => call.args.name)).toEqual([old]);
});

import { describe, expect, it } from "vitest";
import * as scanners from "../commands/scanners";
import { installScannerApi, type TrovaneHost } from "./plugin-host";

describe("plugin host api", () => {
  it("offers the scanners' wrappers and keeps members a plugin page set up", () => {
    const own = () => Promise.resolve([]);
    const host: TrovaneHost = { api: { gitScan: own } };
    installScannerApi(host);
    expect(host.api).toEqual({
      gitScan: own,
      dirUsageStart: scanners.dirUsageStart,
      dirUsageStatus: scanners.dirUsageStatus,
      dirUsageCancel: scanners.dirUsageCancel,
      dirUsageChildren: scanners.dirUsageChildren,
      dirUsageRescan: scanners.dirUsageRescan,
      dirUsageVolume: scanners.dirUsageVolume,
      dirUsageVolumes: scanners.dirUsageVolumes,
      onDirUsageProgress: scanners.onDirUsageProgress,
    });
  });
});

import { createStore } from "../../store";

export interface FileInfoData {
  version: number;
  // The last inspected path; "" when none.
  lastPath: string;
}

export const FILEINFO_STORE = "fileinfo.data";

export const fileInfoStore = createStore<FileInfoData>(FILEINFO_STORE, { version: 1, lastPath: "" });

import { createStore } from "../../store";
import type { MediaItem, Positions } from "./model";

export interface MediaData {
  version: number;
  // The text last loaded in the popover panel.
  url: string;
  watchLater: MediaItem[];
  history: MediaItem[];
}

export interface MediaView {
  version: number;
  pos: Positions;
}

export interface MediaConfig {
  version: number;
  logHistory: boolean;
}

export const MEDIA_DATA_STORE = "media.data";
export const MEDIA_VIEW_STORE = "media.view";
export const MEDIA_CONFIG_STORE = "media.config";

export const mediaData = createStore<MediaData>(MEDIA_DATA_STORE, { version: 1, url: "", watchLater: [], history: [] });
export const mediaView = createStore<MediaView>(MEDIA_VIEW_STORE, { version: 1, pos: {} });
export const mediaConfig = createStore<MediaConfig>(MEDIA_CONFIG_STORE, { version: 1, logHistory: true });

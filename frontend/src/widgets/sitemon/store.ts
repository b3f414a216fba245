import { createStore, type StoreHandle } from "../../store";
import { DEFAULT_CONFIG, DEFAULT_DATA, sitesOf, type SiteMonConfig, type SiteMonData } from "./model";

let data: StoreHandle<SiteMonData> | null = null;
let config: StoreHandle<SiteMonConfig> | null = null;

export function siteMonData(): StoreHandle<SiteMonData> {
  data ??= createStore<SiteMonData>("sitemon.data", DEFAULT_DATA);
  return data;
}

export function siteMonConfig(): StoreHandle<SiteMonConfig> {
  config ??= createStore<SiteMonConfig>("sitemon.config", DEFAULT_CONFIG);
  return config;
}

export function mutateSites(change: (data: SiteMonData) => SiteMonData): Promise<void> {
  return siteMonData().mutate((current) => change({ version: 1, sites: sitesOf(current) }));
}

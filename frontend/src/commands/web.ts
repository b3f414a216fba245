import { invoke } from "../host/invoke";

// Outgoing web requests, the URL probe and the two background watchers of
// the back end (the site monitor and the news watcher).

export interface HttpResponse {
  status: number;
  ok: boolean;
  statusText: string;
  body: string;
  contentType: string;
  elapsedMs: number;
}

export interface UrlCheck {
  reachable: boolean;
  status: number;
  ok: boolean;
  elapsedMs: number;
  error: string;
}

export interface SiteTarget {
  id: string;
  url: string;
}

export interface SiteStatus {
  id: string;
  url: string;
  reachable: boolean;
  status: number;
  ok: boolean;
  elapsedMs: number;
  at: number;
  changed: boolean;
}

export interface NewsTarget {
  instance: string;
  kind: "url" | "file";
  location: string;
  token?: string;
  intervalMin: number;
}

export interface NewsFetched {
  instance: string;
  text: string;
  location: string;
  at: number;
}

export type HeaderPair = [name: string, value: string];

// One request sent by the back end, outside the page's cross-origin limits.
export function httpRequest(method: string, url: string, headers: HeaderPair[], body: string | null = null): Promise<HttpResponse> {
  return invoke<HttpResponse>("http_request", { method, url, headers, body });
}

export function checkUrl(url: string): Promise<UrlCheck> {
  return invoke<UrlCheck>("check_url", { url });
}

// Answers the interval in force (5 to 1440 minutes), 0 for an empty list.
export function sitemonWatchStart(targets: SiteTarget[], intervalMin: number, notifyRecovery: boolean, notify: boolean): Promise<number> {
  return invoke<number>("sitemon_watch_start", { targets, intervalMin, notifyRecovery, notify });
}

export function sitemonWatchStop(): Promise<null> {
  return invoke<null>("sitemon_watch_stop");
}

// Answers the watcher's step in minutes, 0 for an empty list.
export function newsWatchStart(targets: NewsTarget[]): Promise<number> {
  return invoke<number>("news_watch_start", { targets });
}

export function newsWatchStop(): Promise<null> {
  return invoke<null>("news_watch_stop");
}

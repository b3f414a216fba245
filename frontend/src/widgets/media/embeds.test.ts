import { describe, expect, it } from "vitest";
import { vimeoEvent, youtubeEvents, type FrameEvent } from "./embeds";

describe("the players' messages", () => {
  it.each([
    ["a delivery of the time", { event: "infoDelivery", info: { currentTime: 12.5, videoLoadedFraction: 0.3 } }, [{ type: "time", t: 12.5 }]],
    ["the first delivery, title only", { event: "initialDelivery", info: { currentTime: 0, videoData: { title: "Clip" } } }, [{ type: "meta", title: "Clip" }]],
    ["the end in a delivery", { event: "infoDelivery", info: { playerState: 0, currentTime: 90 } }, [{ type: "time", t: 90 }, { type: "ended" }]],
    ["the end as a state change", { event: "onStateChange", info: 0 }, [{ type: "ended" }]],
    ["a pause as a state change", { event: "onStateChange", info: 2 }, []],
    ["the player ready", { event: "onReady", info: null }, [{ type: "ready" }]],
    ["a time that is no second", { event: "infoDelivery", info: { currentTime: -1, videoData: { title: "" } } }, []],
    ["an array", [1, 2], []],
    ["null", null, []],
  ])("YouTube: %s", (_, message, events) => {
    expect(youtubeEvents(JSON.stringify(message))).toEqual(events);
    expect(youtubeEvents(message)).toEqual(events);
  });

  it.each<[object, FrameEvent | null]>([
    [{ event: "ready" }, { type: "ready" }],
    ...["play", "playProgress", "timeupdate", "playing"].map((event): [object, FrameEvent] => [{ event }, { type: "playing" }]),
    ...["pause", "finish", "ended"].map((event): [object, FrameEvent] => [{ event }, { type: "stopped" }]),
    [{ event: "seeked" }, null],
    [{ method: "getCurrentTime", value: 3 }, null],
  ])("Vimeo: %j", (message, event) => {
    expect(vimeoEvent(message)).toEqual(event);
    expect(vimeoEvent(JSON.stringify(message))).toEqual(event);
  });
});

import { describe, expect, it } from "vitest";
import { isRecordedStore } from "../../store/undo";
import { INPUTS_STORE } from "./store";

describe("the widget's stores", () => {
  it("records the inputs for undo but not the open tab", () => {
    expect(isRecordedStore(INPUTS_STORE)).toBe(true);
    expect(isRecordedStore("devtools.view")).toBe(false);
  });
});

import { createStore } from "../../store";
import type { Best } from "./model";

const DEFAULTS: Best = { version: 1, best: 0, bestDate: "" };

export const dinoStore = createStore<Best>("dino.data", DEFAULTS);
export const snakeStore = createStore<Best>("snake.data", DEFAULTS);

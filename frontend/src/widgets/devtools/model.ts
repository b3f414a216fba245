// Every tool's engine in one module: the agent actions load it lazily as one
// chunk. Each engine is a file of its own, pure functions over plain values.
export * from "./base64";
export * from "./encode";
export * from "./hash";
export * from "./ids";
export * from "./json";
export * from "./jwt";
export * from "./regex";
export * from "./result";
export * from "./time";

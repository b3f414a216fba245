import { isMainLabel } from "../../lib/window-label";
import type { WidgetModule } from "../types";
import { isRecord, missingArguments } from "./args";

// Calls into another widget's agent actions. Widget data lives in the
// popover's stores, so every call runs in the popover window ("main"); a call
// made elsewhere travels there as "call-widget-request" and comes back as
// "call-widget-response".

export const CALL_WIDGET_REQUEST = "call-widget-request";
export const CALL_WIDGET_RESPONSE = "call-widget-response";
export const CALL_WIDGET_TIMEOUT_MS = 60_000;

export type CallWidgetErrorKind = "not-installed" | "disabled" | "action-not-found" | "invalid-input" | "private-session" | "unreachable" | "handler-error";

const KINDS: readonly string[] = ["not-installed", "disabled", "action-not-found", "invalid-input", "private-session", "unreachable", "handler-error"];

export class CallWidgetError extends Error {
  override name = "CallWidgetError";

  constructor(
    readonly kind: CallWidgetErrorKind,
    readonly targetId: string,
    readonly action: string,
    message: string = standardMessage(kind, targetId, action),
  ) {
    super(message);
  }
}

// The message of each kind when nothing more particular is known.
export function standardMessage(kind: CallWidgetErrorKind, id: string, action: string, missing: readonly string[] = []): string {
  switch (kind) {
    case "not-installed":
      return `callWidget: no hay ningún widget instalado con id "${id}"`;
    case "disabled":
      return `callWidget: el widget "${id}" está deshabilitado`;
    case "action-not-found":
      return `callWidget: el widget "${id}" no expone la acción "${action}"`;
    case "invalid-input":
      return `callWidget: ${id}.${action} — faltan argumentos: ${missing.join(", ")}`;
    case "private-session":
      return `callWidget: el canal está cerrado en una sesión privada (destino "${id}")`;
    case "unreachable":
      return `callWidget: la ventana principal no respondió el pedido a ${id}.${action}`;
    case "handler-error":
      return `callWidget: ${id}.${action} falló`;
  }
}

export interface ModuleStatus {
  id: string;
  installed: boolean;
  enabled: boolean;
  stance: "enabled" | "disabled" | "blocked";
  actions: string[];
  // Declares the hook "agentActions" but its code has not brought them yet.
  pendingLoad: boolean;
}

export function moduleStatusOf(modules: readonly WidgetModule[], disabledModules: readonly string[], id: string): ModuleStatus {
  const module = modules.find((m) => m.id === id);
  if (module === undefined) return { id, installed: false, enabled: false, stance: "enabled", actions: [], pendingLoad: false };
  return {
    id,
    installed: true,
    enabled: !disabledModules.includes(id),
    stance: module.mcp ?? "enabled",
    actions: (module.agentActions ?? []).map((action) => action.name),
    pendingLoad: module.agentActions === undefined && (module.declaredHooks ?? []).includes("agentActions"),
  };
}

export interface CallRequest {
  reqId: string;
  targetId: string;
  action: string;
  input?: unknown;
}

export type CallResponse = { reqId: string; ok: true; result?: unknown } | { reqId: string; ok: false; errorKind?: string; errorMessage?: string };

export interface WidgetCallDeps {
  modules: () => readonly WidgetModule[];
  disabledModules: () => readonly string[];
  // This window's label, "" when it cannot be read.
  label: () => string;
  privateSession: () => boolean;
  listen: <T>(event: string, handler: (payload: T) => void) => Promise<() => void>;
  emit: (event: string, payload: unknown) => Promise<void>;
  // Starts a timer and answers its cancel function.
  startTimer: (run: () => void, ms: number) => () => void;
  warn: (message: string) => void;
  // The refusal of a call that lacks required arguments, in the interface's language.
  missingArgumentsText?: (id: string, action: string, missing: readonly string[]) => string;
  // Loads the plugins that declare agent actions; answers the ids it saw to.
  loadPluginActions?: () => Promise<readonly string[]>;
}

const errorText = (error: unknown) => (error instanceof Error ? error.message : String(error));

export interface WidgetCalls {
  callWidget: (targetId: string, action: string, input?: Record<string, unknown>) => Promise<unknown>;
  executeLocally: (targetId: string, action: string, input: Record<string, unknown>) => Promise<unknown>;
  moduleStatus: (id: string) => Promise<ModuleStatus>;
  actionAcceptsInput: (id: string, action: string, property: string) => Promise<boolean>;
  serveWidgetCalls: () => () => void;
}

export function createWidgetCalls(deps: WidgetCallDeps): WidgetCalls {
  let calls = 0;

  // Plugins whose manifest promises agent actions bring them with their code.
  async function loadAgentPlugins(): Promise<void> {
    const plugins = new Set(deps.loadPluginActions ? await deps.loadPluginActions() : []);
    const pending = deps
      .modules()
      .filter((m) => !plugins.has(m.id) && m.agentActions === undefined && (m.declaredHooks ?? []).includes("agentActions") && m.ensureLoaded);
    await Promise.all(
      pending.map((m) => m.ensureLoaded!().catch((error: unknown) => deps.warn(`no se pudo cargar ${m.id} para sus acciones: ${errorText(error)}`))),
    );
  }

  async function moduleStatus(id: string): Promise<ModuleStatus> {
    await loadAgentPlugins();
    return moduleStatusOf(deps.modules(), deps.disabledModules(), id);
  }

  async function executeLocally(targetId: string, action: string, input: Record<string, unknown>): Promise<unknown> {
    await loadAgentPlugins();
    const modules = deps.modules();
    const status = moduleStatusOf(modules, deps.disabledModules(), targetId);
    if (!status.installed) throw new CallWidgetError("not-installed", targetId, action);
    if (!status.enabled) throw new CallWidgetError("disabled", targetId, action);
    const found = modules.find((m) => m.id === targetId)?.agentActions?.find((a) => a.name === action);
    if (found === undefined) throw new CallWidgetError("action-not-found", targetId, action);
    const missing = missingArguments(found.inputSchema, input);
    if (missing.length > 0) {
      const text = deps.missingArgumentsText ?? ((id, name, names) => standardMessage("invalid-input", id, name, names));
      throw new CallWidgetError("invalid-input", targetId, action, text(targetId, action, missing));
    }
    try {
      return (await found.handler(input)) ?? null;
    } catch (error) {
      const message = errorText(error);
      throw new CallWidgetError("handler-error", targetId, action, message === "" ? undefined : message);
    }
  }

  function callRemotely(targetId: string, action: string, input: Record<string, unknown>): Promise<unknown> {
    calls += 1;
    const reqId = `${deps.label() || "?"}:${calls}`;
    return new Promise((resolve, reject) => {
      let settled = false;
      let stopListening: (() => void) | null = null;
      let cancelTimer: (() => void) | null = null;
      const settle = (outcome: () => void) => {
        if (settled) return;
        settled = true;
        cancelTimer?.();
        stopListening?.();
        outcome();
      };
      const unreachable = (message?: string) => settle(() => reject(new CallWidgetError("unreachable", targetId, action, message)));

      cancelTimer = deps.startTimer(() => unreachable(), CALL_WIDGET_TIMEOUT_MS);
      deps
        .listen<CallResponse>(CALL_WIDGET_RESPONSE, (response) => {
          if (!isRecord(response) || response.reqId !== reqId) return;
          if (response.ok) {
            settle(() => resolve(response.result ?? null));
            return;
          }
          const kind = (KINDS.includes(response.errorKind ?? "") ? response.errorKind : "handler-error") as CallWidgetErrorKind;
          const message = typeof response.errorMessage === "string" && response.errorMessage !== "" ? response.errorMessage : undefined;
          settle(() => reject(new CallWidgetError(kind, targetId, action, message)));
        })
        .then(
          (unlisten) => {
            if (settled) {
              unlisten();
              return;
            }
            stopListening = unlisten;
            const request: CallRequest = { reqId, targetId, action, input };
            deps.emit(CALL_WIDGET_REQUEST, request).catch((error: unknown) => unreachable(`callWidget: no se pudo enviar el pedido (${errorText(error)})`));
          },
          (error: unknown) => unreachable(`callWidget: no se pudo escuchar la respuesta (${errorText(error)})`),
        );
    });
  }

  async function callWidget(targetId: string, action: string, input: Record<string, unknown> = {}): Promise<unknown> {
    if (deps.privateSession()) throw new CallWidgetError("private-session", targetId, action);
    if (isMainLabel(deps.label())) return executeLocally(targetId, action, isRecord(input) ? input : {});
    return callRemotely(targetId, action, input);
  }

  async function actionAcceptsInput(id: string, action: string, property: string): Promise<boolean> {
    const status = await moduleStatus(id);
    if (!status.installed || !status.enabled) return false;
    const properties = deps
      .modules()
      .find((m) => m.id === id)
      ?.agentActions?.find((a) => a.name === action)?.inputSchema.properties;
    return isRecord(properties) && Object.prototype.hasOwnProperty.call(properties, property);
  }

  // The popover's responder: runs every request here and answers it.
  function serveWidgetCalls(): () => void {
    let stopped = false;
    let unlisten: (() => void) | null = null;
    void deps
      .listen<CallRequest>(CALL_WIDGET_REQUEST, (request) => {
        if (!isRecord(request)) return;
        const { reqId, targetId, action } = request;
        const answer = (response: CallResponse) =>
          deps.emit(CALL_WIDGET_RESPONSE, response).catch((error: unknown) => deps.warn(`no se pudo responder ${targetId}.${action}: ${errorText(error)}`));
        executeLocally(targetId, action, isRecord(request.input) ? request.input : {}).then(
          (result) => answer({ reqId, ok: true, result }),
          (error: unknown) =>
            answer({ reqId, ok: false, errorKind: error instanceof CallWidgetError ? error.kind : "handler-error", errorMessage: errorText(error) }),
        );
      })
      .then(
        (stop) => {
          if (stopped) stop();
          else unlisten = stop;
        },
        (error: unknown) => deps.warn(`no se pudo escuchar los pedidos entre widgets: ${errorText(error)}`),
      );
    return () => {
      stopped = true;
      unlisten?.();
    };
  }

  return { callWidget, executeLocally, moduleStatus, actionAcceptsInput, serveWidgetCalls };
}

import { useSyncExternalStore } from "react";
import { onNotification, sendRequest } from "../bridge/requests";
import { chatThreadOfAgent, isRootAgentId, type AgentRecord, type ChatRoute } from "../stores/agents";
import type { TurnEventParams } from "../bridge/coreMethods";
import type { TurnEvent } from "./turnEvent";

export const BUFFER_LIMIT = 256;
export const ROUTE_CACHE_LIMIT = 256;

export type TurnHandler = (event: TurnEvent) => void;
export type ServerTurnHandler = (turnId: string, event: TurnEvent) => void;
export type HelperHandler = (
  agentId: string,
  label: string,
  parentAgentId: string | undefined,
  turnId: string,
  event: TurnEvent,
) => void;

// Sends each "turn/event" to the view that shows it: a watched turn, a turn the
// core started itself, or a helper agent's card; early events wait in a buffer.
export class TurnRouter {
  private handlers = new Map<string, TurnHandler>();
  private liveOrder: string[] = [];
  private buffers = new Map<string, TurnEvent[]>();
  private serverHandlers = new Map<string, ServerTurnHandler>();
  private helperHandlers = new Map<string, HelperHandler>();
  private routeCache = new Map<string, ChatRoute>();
  private livenessListeners = new Set<() => void>();

  constructor(
    private agents: () => AgentRecord[] | null,
    private startListening: (router: TurnRouter) => void = () => {},
  ) {}
  private listening = false;

  route(params: TurnEventParams): void {
    const { turnId, threadId, agentId, event } = params;
    if (typeof agentId === "string" && !isRootAgentId(agentId)) {
      const route = this.helperRoute(agentId);
      if (route) this.helperHandlers.get(route.chatThread)?.(agentId, route.label, route.parentAgentId, turnId, event);
      // A helper runs in a thread of its own: a view of that thread shows
      // the helper's turn as the thread's reply. Its approvals are answered
      // from the queue, not from the turn.
      if (threadId !== route?.chatThread && event.kind !== "approvalRequested")
        this.serverHandlers.get(threadId)?.(turnId, event);
      return;
    }
    const handler = this.handlers.get(turnId);
    if (handler) {
      handler(event);
      return;
    }
    if (turnId.startsWith("turn_srv_")) {
      this.serverHandlers.get(threadId)?.(turnId, event);
      return;
    }
    const buffer = this.buffers.get(turnId) ?? [];
    buffer.push(event);
    if (buffer.length > BUFFER_LIMIT) buffer.shift();
    this.buffers.set(turnId, buffer);
  }

  private helperRoute(agentId: string): ChatRoute | undefined {
    const fresh = chatThreadOfAgent(this.agents() ?? [], agentId);
    const route = fresh ?? this.routeCache.get(agentId);
    if (!route) return undefined;
    this.routeCache.delete(agentId);
    this.routeCache.set(agentId, route);
    if (this.routeCache.size > ROUTE_CACHE_LIMIT) {
      const oldest = this.routeCache.keys().next().value as string;
      this.routeCache.delete(oldest);
    }
    return route;
  }

  watchTurn(turnId: string, handler: TurnHandler): void {
    this.ensureListening();
    const wasIdle = this.liveOrder.length === 0;
    this.handlers.set(turnId, handler);
    this.liveOrder = this.liveOrder.filter((id) => id !== turnId);
    this.liveOrder.push(turnId);
    const buffered = this.buffers.get(turnId) ?? [];
    this.buffers.delete(turnId);
    for (const event of buffered) {
      if (this.handlers.get(turnId) !== handler) break;
      handler(event);
    }
    if (wasIdle) this.tellLiveness();
  }

  unwatchTurn(turnId: string): void {
    this.handlers.delete(turnId);
    this.buffers.delete(turnId);
    const before = this.liveOrder.length;
    this.liveOrder = this.liveOrder.filter((id) => id !== turnId);
    if (before > 0 && this.liveOrder.length === 0) this.tellLiveness();
  }

  registerServerTurnHandler(threadId: string, handler: ServerTurnHandler): void {
    this.ensureListening();
    this.serverHandlers.set(threadId, handler);
  }
  unregisterServerTurnHandler(threadId: string, handler: ServerTurnHandler): void {
    if (this.serverHandlers.get(threadId) === handler) this.serverHandlers.delete(threadId);
  }
  registerHelperHandler(threadId: string, handler: HelperHandler): void {
    this.ensureListening();
    this.helperHandlers.set(threadId, handler);
  }
  unregisterHelperHandler(threadId: string, handler: HelperHandler): void {
    if (this.helperHandlers.get(threadId) === handler) this.helperHandlers.delete(threadId);
  }

  // Starts the listener (once per page). The conversation view calls it when
  // it mounts: a subscription started only by the first `watchTurn` would
  // come after the answer to "turn/send", and the events the core sent before
  // it (a quick tool call's approval request, say) would be lost.
  listen(): void {
    this.ensureListening();
  }

  private ensureListening(): void {
    if (this.listening) return;
    this.listening = true;
    this.startListening(this);
  }

  anyLive = (): boolean => this.liveOrder.length > 0;
  latestTurn(): string | undefined {
    return this.liveOrder[this.liveOrder.length - 1];
  }
  bufferedCount(turnId: string): number {
    return this.buffers.get(turnId)?.length ?? 0;
  }
  subscribeLiveness = (listener: () => void): (() => void) => {
    this.livenessListeners.add(listener);
    return () => this.livenessListeners.delete(listener);
  };
  private tellLiveness(): void {
    for (const listener of [...this.livenessListeners]) listener();
  }
}

let agentSource: () => AgentRecord[] | null = () => null;
export function setRouterAgentSource(source: () => AgentRecord[] | null): void {
  agentSource = source;
}

export const turnRouter = new TurnRouter(
  () => agentSource(),
  (router) => {
    onNotification((n) => {
      if (n.method === "turn/event" && n.params && n.params.event) router.route(n.params);
    });
  },
);

export function useAnyTurnLive(): boolean {
  return useSyncExternalStore(turnRouter.subscribeLiveness, turnRouter.anyLive);
}

export function cancelLatestTurn(): void {
  const turnId = turnRouter.latestTurn();
  if (turnId) sendRequest("turn/cancel", { turnId }).catch(() => {});
}

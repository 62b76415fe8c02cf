import { useSyncExternalStore } from "react";
import { onNotification, sendRequest } from "../bridge/requests";

interface OwnershipEntry {
  resourceId: string;
  owner: string;
  group?: string;
}

// Single-writer owners of files, tabs and terminals; each update replaces both maps.
export class OwnershipStore {
  owners = new Map<string, string>();
  groups = new Map<string, string>();
  private listeners = new Set<() => void>();
  private version = 0;
  getVersion = (): number => this.version;
  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };
  apply(resources: unknown): void {
    const owners = new Map<string, string>();
    const groups = new Map<string, string>();
    for (const r of Array.isArray(resources) ? (resources as OwnershipEntry[]) : []) {
      owners.set(r.resourceId, r.owner);
      if (r.group !== undefined) groups.set(r.resourceId, r.group);
    }
    this.owners = owners;
    this.groups = groups;
    this.version++;
    for (const listener of [...this.listeners]) listener();
  }
}

export const ownershipStore = new OwnershipStore();
let started = false;

function startOwnershipFeed(): void {
  if (started) return;
  started = true;
  let notified = false;
  onNotification((n) => {
    if (n.method === "resource/ownership" && n.params) {
      notified = true;
      ownershipStore.apply(n.params.resources);
    }
  });
  sendRequest("resource/ownership").then(
    (result) => {
      if (!notified) ownershipStore.apply(result?.resources);
    },
    () => {},
  );
}

export function useResourceOwner(resourceId: string): string | null {
  startOwnershipFeed();
  useSyncExternalStore(ownershipStore.subscribe, ownershipStore.getVersion);
  return ownershipStore.owners.get(resourceId) ?? null;
}

export function useResourceGroup(resourceId: string): string | null {
  startOwnershipFeed();
  useSyncExternalStore(ownershipStore.subscribe, ownershipStore.getVersion);
  return ownershipStore.groups.get(resourceId) ?? null;
}

export function useResourceGroups(): Map<string, string> {
  startOwnershipFeed();
  useSyncExternalStore(ownershipStore.subscribe, ownershipStore.getVersion);
  return new Map(ownershipStore.groups);
}

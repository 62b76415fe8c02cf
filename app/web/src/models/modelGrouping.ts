// The model pickers list models under their provider.

export interface ModelEntry {
  id: string;
  label: string;
  provider?: string | null;
}

export interface ModelGroup<M extends ModelEntry = ModelEntry> {
  provider: string;
  models: M[];
}

const PROVIDER_LABELS: Record<string, string> = { anthropic: "Anthropic", openai: "OpenAI", gemini: "Google" };

export function providerLabel(provider: string): string {
  return PROVIDER_LABELS[provider] ?? provider;
}

export function providerOf(model: ModelEntry): string {
  return model.provider || "anthropic";
}

// Groups in the order each provider first occurs; models keep list order.
export function groupModelsByProvider<M extends ModelEntry>(models: M[]): ModelGroup<M>[] {
  const groups: ModelGroup<M>[] = [];
  const byProvider = new Map<string, ModelGroup<M>>();
  for (const model of models) {
    const provider = providerOf(model);
    let group = byProvider.get(provider);
    if (!group) {
      group = { provider, models: [] };
      byProvider.set(provider, group);
      groups.push(group);
    }
    group.models.push(model);
  }
  return groups;
}

// The assistant's mark beside what it did, and how its entries are told apart.
export function isAssistant(agent: string): boolean {
  return agent.trim().toLowerCase() === "tavolen";
}

export function Avatar() {
  return (
    <span className="vq-task-avatar" aria-hidden>
      T
    </span>
  );
}

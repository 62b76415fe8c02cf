export function greetingAt(hour: number): string {
  if (hour < 12) return "Good morning";
  if (hour < 18) return "Good afternoon";
  return "Good evening";
}

export function greetingLine(hour: number, userName: string): string {
  return `${greetingAt(hour)}, ${userName.trim() || "there"}`;
}

// How the renderers read their props: every prop is optional, a text prop
// that is not a text counts as empty and a number prop that is not a number
// as its default.

export type Props = Record<string, unknown>;

export const textProp = (props: Props, key: string): string => {
  const value = props[key];
  return typeof value === "string" ? value : "";
};

export const numberProp = (props: Props, key: string, fallback: number): number => {
  const value = props[key];
  return typeof value === "number" && Number.isFinite(value) ? value : fallback;
};

export const listProp = (props: Props, key: string): unknown[] => {
  const value = props[key];
  return Array.isArray(value) ? value : [];
};

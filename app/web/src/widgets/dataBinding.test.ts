import { describe, expect, it } from "vitest";
import { boundProps, dataSourceName } from "./dataBinding";

describe("data-bound widgets", () => {
  it.each([
    [{ data_source: { name: "visits" } }, "visits"],
    [{ data_source: { name: 3 } }, null],
    [{ data_source: "visits" }, null],
    [{ data_source: ["visits"] }, null],
    [{}, null],
  ])("%o reads the series %o", (props, name) => {
    expect(dataSourceName(props)).toBe(name);
  });

  it("overlays the newest payload and lists the series oldest first", () => {
    const rows = [
      { ts: 3, payload: { value: 9, trend: "up" } },
      { ts: 2, payload: { value: 7 } },
      { ts: 1, payload: null },
    ];
    expect(boundProps({ label: "Visits", value: 1 }, rows)).toEqual({
      label: "Visits",
      value: 9,
      trend: "up",
      _series: [null, { value: 7 }, { value: 9, trend: "up" }],
    });
  });

  it("keeps the props as they are without rows or with a payload that is no object", () => {
    expect(boundProps({ value: 1 }, [])).toEqual({ value: 1, _series: [] });
    expect(boundProps({ value: 1 }, [{ ts: 1, payload: [5] }])).toEqual({ value: 1, _series: [[5]] });
  });
});

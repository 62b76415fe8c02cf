// The one anchored menu of the interface: tree and project menus, sort and
// "+" menus, the widgets menu. It sits at the pointer or below a button
// (starting there, or ending there for a menu at the window's right edge), is positioned by
// floating-ui (flipped and shifted to stay on screen) and closes on Escape
// and on a press outside it.
import {
  autoUpdate,
  computePosition,
  flip,
  offset,
  shift,
  type Placement,
  type VirtualElement,
} from "@floating-ui/dom";
import { useEffect, useLayoutEffect, useRef, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { elementAt, holdOpenerTooltips } from "./openerTooltips";
import "./menu.css";

// A point in viewport coordinates, or the element the menu hangs from.
export type MenuAnchor = { x: number; y: number } | HTMLElement;

function referenceOf(anchor: MenuAnchor): Element | VirtualElement {
  if (anchor instanceof HTMLElement) return anchor;
  const { x, y } = anchor;
  return { getBoundingClientRect: () => new DOMRect(x, y, 0, 0) };
}

// The menu is placed in the interface's root element so that the theme's
// variables reach it, and out of any ancestor that clips or transforms.
function portalTarget(): Element {
  return document.querySelector(".tavolenx") ?? document.body;
}

export function Menu({
  anchor,
  onClose,
  label,
  className,
  placement = "bottom-start",
  children,
}: {
  anchor: MenuAnchor | null;
  onClose: () => void;
  label?: string;
  className?: string;
  placement?: Extract<Placement, "bottom-start" | "bottom-end">;
  children: ReactNode;
}) {
  const menu = useRef<HTMLDivElement>(null);
  const close = useRef(onClose);
  close.current = onClose;

  useLayoutEffect(() => {
    const floating = menu.current;
    if (!anchor || !floating) return;
    const reference = referenceOf(anchor);
    const place = () =>
      void computePosition(reference, floating, {
        strategy: "fixed",
        placement,
        middleware: [offset(anchor instanceof HTMLElement ? 4 : 0), flip(), shift({ padding: 6 })],
      }).then(({ x, y }) => {
        floating.style.left = `${x}px`;
        floating.style.top = `${y}px`;
        floating.style.visibility = "visible";
      });
    if (anchor instanceof HTMLElement) return autoUpdate(anchor, floating, place);
    place();
    return undefined;
  }, [anchor, placement]);

  // Before the menu is drawn, so that it never shows under its opener's tooltip.
  useLayoutEffect(() => {
    if (!anchor) return;
    return holdOpenerTooltips(anchor instanceof HTMLElement ? anchor : elementAt(anchor.x, anchor.y));
  }, [anchor]);

  useEffect(() => {
    if (!anchor) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      event.preventDefault();
      event.stopPropagation();
      close.current();
    };
    const onPress = (event: PointerEvent) => {
      const target = event.target as Node | null;
      if (menu.current && target && menu.current.contains(target)) return;
      // A press on the button that opened the menu closes it there too.
      close.current();
    };
    window.addEventListener("keydown", onKey, true);
    window.addEventListener("pointerdown", onPress, true);
    return () => {
      window.removeEventListener("keydown", onKey, true);
      window.removeEventListener("pointerdown", onPress, true);
    };
  }, [anchor]);

  if (!anchor) return null;
  return createPortal(
    <div
      ref={menu}
      className={className ? "vq-menu " + className : "vq-menu"}
      role="menu"
      aria-label={label}
      style={{ position: "fixed", left: 0, top: 0, visibility: "hidden" }}
      onContextMenu={(e) => e.preventDefault()}
    >
      {children}
    </div>,
    portalTarget(),
  );
}

export function MenuItem({
  onSelect,
  children,
  danger,
  checked,
  disabled,
}: {
  onSelect: () => void;
  children: ReactNode;
  danger?: boolean;
  checked?: boolean;
  disabled?: boolean;
}) {
  return (
    <button
      type="button"
      role={checked === undefined ? "menuitem" : "menuitemradio"}
      aria-checked={checked}
      className={"vq-menu__item" + (danger ? " is-danger" : "")}
      disabled={disabled}
      onClick={(e) => {
        e.stopPropagation();
        onSelect();
      }}
    >
      {checked !== undefined ? <span className="vq-menu__check">{checked ? "✓" : ""}</span> : null}
      {children}
    </button>
  );
}

// Runs an action once a closing menu has left the page, so that an input it
// opens keeps the focus.
export function afterMenuClosed(action: () => void): void {
  window.setTimeout(action, 0);
}

import { Component, type ReactNode } from 'react';

// Keeps a view that fails while drawing from taking the whole interface
// down: the failure goes to the console and the view's area stays empty
// until the tab is left (the boundary is keyed by the tab).
export class ViewBoundary extends Component<{ children: ReactNode }, { failed: boolean }> {
  state = { failed: false };

  static getDerivedStateFromError() {
    return { failed: true };
  }

  componentDidCatch(error: unknown) {
    console.error('View failed:', error);
  }

  render() {
    return this.state.failed ? null : this.props.children;
  }
}

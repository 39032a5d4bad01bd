// Rules of the sidebar: who the footer names and which unit is highlighted.
import { accountName } from '../data/accountText';
import { OPERATOR } from './layoutTexts';

// The footer's name: the account's name, or "Operator" without one.
export const operatorName = (user: { name?: unknown } | null) => accountName(user) || OPERATOR;

// A unit is highlighted only while its deck is the open tab.
export const isUnitHighlighted = (unitId: number, activeProject: { id: number } | null, currentTab: string) =>
  activeProject !== null && activeProject.id === unitId && currentTab === 'staging';
